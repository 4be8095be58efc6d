/*
 * Drives the sidecar's JSON client against ScriptedSidecar, a loopback server that keeps what it
 * was sent and answers with scripted bytes. Every test goes through get_json, which builds the
 * URL, makes the call and waits for its result; one also sends a POST through sidecar_json_call.
 * The error text shows how far an exchange got: "request failed" when no head came back, "response
 * failed" when the status, declared length or delivery was unacceptable, and separate texts for a
 * body that outgrew the limit or was not JSON.
 */
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/scripted_sidecar.hpp"
#include "support/servers.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"
#include "tenvora_sidecar_client/sidecar_url.hpp"

namespace {

using namespace tenvora_sidecar_client;
using namespace sidecar_client_test;
using namespace std::chrono_literals;
using net_test::run;

// Asks for /v1/sessions and blocks until the call ends. The limit is generous by default, so that
// only the test about time runs into it.
tenvora::Result<boost::json::value> get_json(const tenvora_sidecar_client::SidecarConfig& config,
                                             std::chrono::milliseconds limit = 10s) {
  return run(local_sidecar_json(config, {"v1", "sessions"}, limit));
}

class SidecarHttp : public ::testing::Test {
 protected:
  void SetUp() override { net_test::trust_test_ca(); }
};

// The two calls run one after the other, so the GET is requests[0] and the POST requests[1].
TEST_F(SidecarHttp, EveryRequestCarriesTheTokenAndNoStore) {
  ScriptedSidecar server([](const std::string& head) -> std::optional<std::string> {
    if (head.starts_with("POST")) return reply("200 OK", R"({"ok":true})");
    return reply("200 OK", R"({"sessions":[]})");
  });
  const auto config = server.config();
  ASSERT_TRUE(get_json(config));
  SidecarCall post;
  post.method = "POST";
  post.url = local_sidecar_url(config, {"v1", "inbox", "item-1", "resolve"}).value();
  post.json_body = R"({"resolution":"once"})";
  ASSERT_TRUE(run(sidecar_json_call(config, std::move(post), 10s, kSidecarTexts)));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET /v1/sessions HTTP/1.1\r\n")) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("POST /v1/inbox/item-1/resolve HTTP/1.1\r\n")) << requests[1];
  // The blank line directly before the JSON shows that the body follows the head unchanged, with
  // nothing after it.
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"resolution\":\"once\"}")) << requests[1];
  EXPECT_NE(requests[1].find("content-type: application/json\r\n"), std::string::npos);
  for (const auto& request : requests) {
    // The search is case-sensitive and includes the closing line break, so a token with anything
    // appended would not match.
    EXPECT_NE(request.find("x-quillomast-token: " + kToken + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("cache-control: no-store\r\n"), std::string::npos) << request;
  }
}

// The limit is inclusive: a body of 524,288 bytes is accepted and one of 524,289 is not. A
// declared length is judged from the head, while a chunked body has to be counted as it arrives,
// which is why the two oversized cases end in different texts. Any status other than the plain 200
// used here, even 201, is refused in the cases below.
TEST_F(SidecarHttp, AnswersAreReadUpToTheLimitExactly) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"exactly the limit, declared", reply("200 OK", json_of_size(kLimit)), ""},
      {"exactly the limit, chunked", chunked_reply(json_of_size(kLimit)), ""},
      {"one over, chunked", chunked_reply(json_of_size(kLimit + 1)),
       "local sidecar response is too large"},
      // The body is sent in full: reading it would say "too large", not this.
      {"one over, declared", reply("200 OK", json_of_size(kLimit + 1)),
       "local sidecar response failed"},
      {"not found", reply("404 Not Found", R"({"ok":false})"), "local sidecar response failed"},
      {"created", reply("201 Created", R"({"ok":true})"), "local sidecar response failed"},
      {"not JSON", reply("200 OK", "<html>"), "invalid local sidecar response"},
      {"JSON and more", reply("200 OK", "{} {}"), "invalid local sidecar response"},
      {"cut short",
       "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"a\":", "local sidecar response failed"},
  };
  for (const auto& c : cases) {
    // A new server for each case, so no connection or recorded request carries over.
    ScriptedSidecar server(always(c.bytes));
    const auto got = get_json(server.config());
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      // The body is one JSON string, and its two quotes are not part of the parsed value: 524,288
      // bytes give 524,286 characters.
      EXPECT_EQ(got->as_string().size(), kLimit - 2) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
}

TEST_F(SidecarHttp, TheTimeLimitCoversTheWholeExchange) {
  // An answer of none makes the server hold the connection open without writing, so the client's
  // own 150 ms limit has to end the wait.
  ScriptedSidecar silent([](const std::string&) { return std::optional<std::string>(); });
  auto got = get_json(silent.config(), 150ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "local sidecar request failed");
  EXPECT_EQ(silent.requests().size(), 1u) << "the request reached the server";

  // A head that announces a body which never comes.
  ScriptedSidecar stalling(always("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{"));
  got = get_json(stalling.config(), 300ms);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "local sidecar response failed");
}

TEST_F(SidecarHttp, NothingAnsweringIsARequestFailure) {
  std::string base;
  {
    // The server lives just long enough to give out an address; once this block ends, nothing
    // listens there.
    ScriptedSidecar gone(always(reply("200 OK", "{}")));
    base = gone.config().sidecar_url;
  }
  tenvora_sidecar_client::SidecarConfig config;
  config.sidecar_url = base;
  // The token must be filled in, because an empty one is refused before any connection is tried.
  config.sidecar_token = kToken;
  const auto got = get_json(config);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "local sidecar request failed");
}

TEST_F(SidecarHttp, AProxyInTheEnvironmentIsNotUsed) {
  ScriptedSidecar server(always(reply("200 OK", R"({"sessions":[]})")));
  // Nothing listens on the proxy's port: a request through it could only fail.
  const char* names[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy"};
  // The environment belongs to the whole process, so this reaches every client created while the
  // variables are set.
  for (const char* name : names) ::setenv(name, "http://127.0.0.1:9", 1);
  const auto got = get_json(server.config());
  // Cleared before the assertion, since a failing ASSERT_TRUE leaves the test at once and would
  // pass the proxy settings on to later tests.
  for (const char* name : names) ::unsetenv(name);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(SidecarHttp, ASecureBaseIsAskedOverTls) {
  ScriptedSidecar server(always(reply("200 OK", R"({"sessions":[1]})")), /*tls=*/true);
  const auto config = server.config();
  // Makes sure the base really is the secure one; otherwise the request below could succeed
  // without TLS.
  ASSERT_TRUE(config.sidecar_url.starts_with("wss://localhost:"));
  const auto got = get_json(config);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(boost::json::serialize(*got), R"({"sessions":[1]})");
}

}  // namespace
