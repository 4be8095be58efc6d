/*
 * Checks how an https URL is split into the host and port to dial and the Host header and target
 * to send. Other schemes, a missing host and bare text give no result.
 */
#include <gtest/gtest.h>

#include "framework/net/https_url.hpp"

namespace {

TEST(HttpsUrl, SplitsWhatIsDialledFromWhatIsSent) {
  struct Case {
    const char* url;
    const char* host;
    const char* port;
    const char* host_header;
    const char* target;
  };
  // Brackets around an IPv6 address stay in the header but not in the host. Port 443 and target /
  // fill in for missing parts.
  const Case cases[] = {
      {"https://example.test", "example.test", "443", "example.test", "/"},
      {"https://example.test:8443/a/b?c=d", "example.test", "8443", "example.test:8443",
       "/a/b?c=d"},
      {"https://127.0.0.1:9/x", "127.0.0.1", "9", "127.0.0.1:9", "/x"},
      {"https://[::1]:8443/", "::1", "8443", "[::1]:8443", "/"},
      {"https://[::1]", "::1", "443", "[::1]", "/"},
  };
  for (const auto& c : cases) {
    const auto url = fw::net::parse_https_url(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->host_header, c.host_header) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
}

TEST(HttpsUrl, RefusesAnythingButHttpsWithAHost) {
  for (const char* url : {"http://example.test/", "wss://example.test/", "https:///path",
                          "https://", "example.test", "", "not a url"})
    EXPECT_FALSE(fw::net::parse_https_url(url)) << url;
}

}  // namespace
