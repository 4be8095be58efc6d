/*
 * Table-driven checks of parse_url and is_loopback_host: how a URL is split, which URLs give no
 * result and which hosts count as loopback. The tests share no state, and a failure prints the
 * input that caused it.
 */
#include <gtest/gtest.h>

#include "framework/net/url.hpp"

namespace {

using fw::net::is_loopback_host;
using fw::net::parse_url;

TEST(NetUrl, TakesApartEveryScheme) {
  struct Case {
    const char* url;
    const char* scheme;
    bool secure;
    const char* host;
    const char* port;
    const char* host_header;
    const char* target;
  };
  // With no port, https gives 443 and host_header omits it. An IPv6 host loses its brackets in
  // host but keeps them in host_header. A fragment is dropped from target.
  const Case cases[] = {
      {"http://127.0.0.1:8765/v1/inbox", "http", false, "127.0.0.1", "8765", "127.0.0.1:8765",
       "/v1/inbox"},
      {"https://relay.test", "https", true, "relay.test", "443", "relay.test", "/"},
      {"ws://[::1]:8765/ws/session/a%20b?agent=x", "ws", false, "::1", "8765", "[::1]:8765",
       "/ws/session/a%20b?agent=x"},
      {"wss://relay.test/v1/connect#frag", "wss", true, "relay.test", "443", "relay.test",
       "/v1/connect"},
      {"http://localhost?x=1", "http", false, "localhost", "80", "localhost", "/?x=1"},
  };
  for (const auto& c : cases) {
    const auto url = parse_url(c.url);
    // ASSERT, because the lines below dereference the result.
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(url->scheme, c.scheme) << c.url;
    EXPECT_EQ(url->secure, c.secure) << c.url;
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->host_header, c.host_header) << c.url;
    EXPECT_EQ(url->target, c.target) << c.url;
  }
}

TEST(NetUrl, RefusesWhatCannotBeDialled) {
  for (const char* url :
       {"ftp://host/", "http://", "https://:443/", "http://user:pw@localhost/", "ws://host:0/",
        "ws://host:65536/", "ws://host:/", "ws://host:12x/", "localhost:8080", ""})
    EXPECT_FALSE(parse_url(url)) << url;
}

TEST(NetUrl, LoopbackHosts) {
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.1.2.3", "::1"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (const char* host :
       {"192.168.1.10", "0.0.0.0", "::", "localhost.example", "example.test", "128.0.0.1", ""})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

}  // namespace
