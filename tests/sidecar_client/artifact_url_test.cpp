/*
 * Checks how a local WebSocket base address, a session id and an optional file path become an HTTP
 * artifact URL, and which inputs are refused. One table holds both outcomes, and a single loop
 * compares the URL or the error text with the expected string.
 */
#include "tenvora_sidecar_client/artifact_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using tenvora_sidecar_client::artifact::local_sidecar_url;

// One call and its outcome. An absent path differs from an empty one, hence the optional.
struct UrlCase {
  std::string base;
  std::string session;
  bool download;
  std::optional<std::string> path;
  std::string expected;  // the URL, or the error text
};

TEST(LocalSidecarUrl, Table) {
  const std::string bad = "invalid local sidecar URL";
  const UrlCase cases[] = {
      {"ws://127.0.0.1:8765", "s1", false, std::nullopt,
       "http://127.0.0.1:8765/v1/sessions/s1/artifacts"},
      {"ws://127.0.0.1:8765/", "s1", false, std::nullopt,
       "http://127.0.0.1:8765/v1/sessions/s1/artifacts"},
      {"wss://localhost:9443", "s1", false, std::nullopt,
       "https://localhost:9443/v1/sessions/s1/artifacts"},
      {"ws://[::1]:8765", "s1", false, std::nullopt, "http://[::1]:8765/v1/sessions/s1/artifacts"},
      {"ws://127.0.0.1:8765", "a b/c", false, std::nullopt,
       "http://127.0.0.1:8765/v1/sessions/a%20b%2Fc/artifacts"},
      {"ws://127.0.0.1:8765", "s1", true, "notes/my file.txt",
       "http://127.0.0.1:8765/v1/sessions/s1/artifacts/download?path=notes%2Fmy+file.txt"},
      {"ws://127.0.0.1:8765", "s1", true, "a&b=c+d%é",
       "http://127.0.0.1:8765/v1/sessions/s1/artifacts/download?path=a%26b%3Dc%2Bd%25%C3%A9"},
      {"ws://127.0.0.1:8765", "s1", true, std::nullopt,
       "http://127.0.0.1:8765/v1/sessions/s1/artifacts/download"},
      {"ws://127.0.0.1:8765", "s1", false, "a.txt", "invalid local artifact request"},
      {"ws://127.0.0.1:8765/base", "s1", false, std::nullopt, bad},
      {"http://127.0.0.1:8765", "s1", false, std::nullopt, bad},
      {"ws://192.168.1.10:8765", "s1", false, std::nullopt, bad},
      {"ws://127.0.0.2:8765", "s1", false, std::nullopt, bad},
      {"ws://example.com:8765", "s1", false, std::nullopt, bad},
      {"ws://127.0.0.1:8765/?x=1", "s1", false, std::nullopt, bad},
      {"ws://127.0.0.1:8765/#f", "s1", false, std::nullopt, bad},
      {"ws://user:pw@127.0.0.1:8765", "s1", false, std::nullopt, bad},
      {"not a url", "s1", false, std::nullopt, bad},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> path;
    // The view points into the case's own string, which outlives the call.
    if (c.path) path = *c.path;
    auto url = local_sidecar_url(c.base, c.session, c.download, path);
    EXPECT_EQ(url ? *url : url.error(), c.expected) << c.base << " " << c.session;
  }
}

}  // namespace
