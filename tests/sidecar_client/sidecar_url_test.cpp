/*
 * Checks how a configured WebSocket base and a list of path segments become the HTTP URL that is
 * requested, and how a query is added to it. local_sidecar_url first requires a token, then a ws
 * or wss base on an accepted local host, and then encodes each segment by itself. with_form_query
 * works on a finished URL with a different encoding. No connection is made: the tests compare
 * strings only.
 */
#include "tenvora_sidecar_client/sidecar_url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tenvora_sidecar_client;
using tenvora_sidecar_client::SidecarConfig;

// The token defaults to a non-empty one, so that cases about the base or the segments get past the
// token check.
SidecarConfig config(std::string base, std::string token = "tok") {
  SidecarConfig out;
  out.sidecar_url = std::move(base);
  out.sidecar_token = std::move(token);
  return out;
}

TEST(SidecarUrl, BasesAndSchemes) {
  struct Case {
    std::string base;
    std::string expected;  // the URL of /v1/sessions, or the error
  };
  const std::string invalid = "invalid local sidecar URL";
  const std::vector<Case> cases = {
      {"ws://127.0.0.1:8765", "http://127.0.0.1:8765/v1/sessions"},
      {"ws://127.0.0.1:8765/", "http://127.0.0.1:8765/v1/sessions"},
      {"ws://127.0.0.1:8765/base/deeper", "http://127.0.0.1:8765/v1/sessions"},  // replaced
      {"wss://localhost:9443", "https://localhost:9443/v1/sessions"},
      {"WS://LocalHost:1", "http://LocalHost:1/v1/sessions"},
      {"ws://[::1]:8765", "http://[::1]:8765/v1/sessions"},
      {"ws://127.0.0.1", "http://127.0.0.1/v1/sessions"},
      {"ws://192.168.1.10:8765", invalid},
      {"ws://127.0.0.2:8765", invalid},
      {"ws://my-desktop.local:8765", invalid},
      {"ws://localhost.example.com:8765", invalid},
      {"ws://[::2]:8765", invalid},
      {"http://127.0.0.1:8765", invalid},
      {"https://127.0.0.1:8765", invalid},
      {"ws://127.0.0.1:8765/?x=1", invalid},
      {"ws://127.0.0.1:8765/#top", invalid},
      {"ws://user@127.0.0.1:8765", invalid},
      {"ws://user:pw@127.0.0.1:8765", invalid},
      {"ws:/127.0.0.1:8765", invalid},
      {"127.0.0.1:8765", invalid},
      {"", invalid},
      {"ws://127.0.0.1:8765 x", invalid},
  };
  for (const auto& c : cases) {
    const auto url = local_sidecar_url(config(c.base), {"v1", "sessions"});
    // One column serves both outcomes, so a wrongly accepted base shows its URL in the failure
    // message.
    EXPECT_EQ(url ? *url : url.error(), c.expected) << c.base;
  }
}

TEST(SidecarUrl, AnEmptyTokenIsRefusedFirst) {
  // The second base is invalid as well, yet the token error must come back: this fixes the order
  // of the two checks.
  for (const std::string base : {"ws://127.0.0.1:8765", "ws://192.168.1.10:1"}) {
    const auto url = local_sidecar_url(config(base, ""), {"v1"});
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "local sidecar authentication is unavailable");
  }
}

TEST(SidecarUrl, EachSegmentIsOneEncodedSegment) {
  struct Case {
    std::vector<std::string> segments;
    std::string path;
  };
  // A slash inside a segment becomes %2F, so it cannot split the segment in two, and a percent
  // sign becomes %25, so it is not taken for an escape. Text outside ASCII is encoded byte by
  // byte: the two UTF-8 bytes C3 A9 give %C3%A9.
  const std::vector<Case> cases = {
      {{"v1", "inbox"}, "/v1/inbox"},
      {{"v1", "sessions", "a b"}, "/v1/sessions/a%20b"},
      {{"v1", "sessions", "a/b"}, "/v1/sessions/a%2Fb"},
      {{"v1", "sessions", "a?b#c%d"}, "/v1/sessions/a%3Fb%23c%25d"},
      {{"v1", "inbox", "item_1", "resolve"}, "/v1/inbox/item_1/resolve"},
      {{"v1", "sessions", "caf\xC3\xA9"}, "/v1/sessions/caf%C3%A9"},
  };
  for (const auto& c : cases) {
    const auto url = local_sidecar_url(config("ws://127.0.0.1:8765"), c.segments);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "http://127.0.0.1:8765" + c.path);
  }
}

// Encoding cannot protect these, because a dot needs no escape and URL handling resolves such
// segments: /v1/sessions/.. would end up at /v1/. Only a segment that is exactly one or two dots
// is refused; dots within a longer name pass.
TEST(SidecarUrl, DotSegmentsAreRefused) {
  for (const char* dots : {".", ".."}) {
    const auto url = local_sidecar_url(config("ws://127.0.0.1:8765"), {"v1", "sessions", dots});
    ASSERT_FALSE(url) << dots;
    EXPECT_EQ(url.error(), "invalid local sidecar URL");
  }
  const auto dotted = local_sidecar_url(config("ws://127.0.0.1:8765"), {"v1", "a..b", ".x"});
  ASSERT_TRUE(dotted);
  EXPECT_EQ(*dotted, "http://127.0.0.1:8765/v1/a..b/.x");
}

// A space becomes a plus sign here, not the %20 used in paths. An empty value keeps its name and
// equals sign, and an empty list adds not even a question mark.
TEST(SidecarUrl, QueriesAreFormEncodedInOrder) {
  struct Case {
    std::string session;
    std::string query;
  };
  const std::vector<Case> cases = {
      {"s-1", "?session_id=s-1&state=pending"},
      {"a b", "?session_id=a+b&state=pending"},
      {"a&b=c/d", "?session_id=a%26b%3Dc%2Fd&state=pending"},
      {"", "?session_id=&state=pending"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        with_form_query("http://h/v1/inbox", {{"session_id", c.session}, {"state", "pending"}}),
        "http://h/v1/inbox" + c.query);
  }
  EXPECT_EQ(with_form_query("http://h/x", {}), "http://h/x");
}

}  // namespace
