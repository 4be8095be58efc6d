/*
 * Checks what the inbox read, the inbox answer and the conversation delivery put on the wire, and
 * which error text comes back when they fail. A test builds a ScriptedSidecar around a reply
 * function, points a call at it through config(), drives the call to its end with run(), and then
 * reads the raw request text back from requests(). Bad input has to be refused before sending, so
 * those tests also expect an empty request list. Bad replies and silence are told apart by error
 * text alone, which makes these strings part of the contract.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/run.hpp"
#include "support/scripted_sidecar.hpp"
#include "support/servers.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace {

using namespace tenvora_remote_transport;
using namespace sidecar_client_test;
using namespace std::chrono_literals;
using net_test::run;

class InboxAndDeliveryHttp : public ::testing::Test {
 protected:
  // Runs ahead of each test body in this fixture, so the test CA is in place before a call is
  // made.
  void SetUp() override { net_test::trust_test_ca(); }
};

TEST_F(InboxAndDeliveryHttp, EveryRequestCarriesTheTokenAndNoStore) {
  // The reply is picked by the start of the request. A call to an unexpected path gets the 404 and
  // fails its assertion below, instead of passing on a generic answer.
  ScriptedSidecar server([](const std::string& head) -> std::optional<std::string> {
    if (head.starts_with("GET /v1/inbox")) return reply("200 OK", R"({"items":[]})");
    if (head.starts_with("POST")) return reply("200 OK", R"({"ok":true})");
    return reply("404 Not Found", "{}");
  });
  const auto config = server.config();
  // An empty item list is a successful read, so the outer result is true although there is no
  // prompt to return.
  ASSERT_TRUE(run(desktop_pending_inbox(config, "conv_1", 10s)));
  ASSERT_TRUE(run(desktop_resolve_inbox(config, "item-1", "once", 10s)));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Requests are compared from their first byte, which fixes the method, the path, the query order
  // and the HTTP version together.
  EXPECT_TRUE(requests[0].starts_with("GET /v1/inbox?session_id=conv_1&state=pending HTTP/1.1\r\n"))
      << requests[0];
  EXPECT_TRUE(requests[1].starts_with("POST /v1/inbox/item-1/resolve HTTP/1.1\r\n")) << requests[1];
  // Starting the match at the blank line that ends the headers proves that this JSON is the whole
  // body, with nothing before or after it.
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"resolution\":\"once\"}")) << requests[1];
  EXPECT_NE(requests[1].find("content-type: application/json\r\n"), std::string::npos);
  for (const auto& request : requests) {
    EXPECT_NE(request.find("x-quillomast-token: " + kToken + "\r\n"), std::string::npos) << request;
    EXPECT_NE(request.find("cache-control: no-store\r\n"), std::string::npos) << request;
  }
}

TEST_F(InboxAndDeliveryHttp, BadIdsAndUrlsSendNothing) {
  ScriptedSidecar server(always(reply("200 OK", R"({"ok":true})")));
  const auto config = server.config();
  // One refused pair of item id and resolution. In each row a single field is bad, so the refusal
  // can be traced to that field.
  struct Case {
    std::string item;
    std::string resolution;
  };
  // The limits are approached from just outside: an id of 129 characters and a resolution of
  // 24,577 bytes, one more than the 24,576 accepted further down. The last row needs the explicit
  // length 3, because a plain literal would stop at the NUL and become the acceptable text "a".
  const std::vector<Case> refused = {
      {"a b", "once"},
      {"", "once"},
      {std::string(129, 'i'), "once"},
      {"item", std::string(24'577, 'r')},
      {"item", std::string("a\0b", 3)},
  };
  for (const auto& c : refused) {
    const auto got = run(desktop_resolve_inbox(config, c.item, c.resolution, 10s));
    ASSERT_FALSE(got) << c.item;
    EXPECT_EQ(got.error(), "invalid local inbox resolution");
  }
  // The read applies similar id rules but reports them with its own text. A slash is refused here
  // as well as a space, an empty id and 129 characters.
  for (const std::string& id : std::vector<std::string>{"", "a b", "a/b", std::string(129, 'c')}) {
    const auto got = run(desktop_pending_inbox(config, id, 10s));
    ASSERT_FALSE(got) << id;
    EXPECT_EQ(got.error(), "invalid conversation id");
  }
  // An empty token is reported as missing authentication, ahead of any contact with the server.
  auto no_token = run(desktop_pending_inbox(server.config(""), "conv", 10s));
  EXPECT_EQ(no_token.error(), "local sidecar authentication is unavailable");
  // Only the URL differs from the working config, so the error can come from nothing but the host,
  // which is not a local one.
  auto remote = config;
  remote.sidecar_url = "ws://10.0.0.1:1";
  EXPECT_EQ(run(desktop_resolve_inbox(remote, "item", "once", 10s)).error(),
            "invalid local sidecar URL");
  // Checked before the valid calls below, since those add to the same list.
  EXPECT_TRUE(server.requests().empty());

  // The largest resolution and the empty one are sent.
  ASSERT_TRUE(run(desktop_resolve_inbox(config, "item", std::string(24'576, 'r'), 10s)));
  ASSERT_TRUE(run(desktop_resolve_inbox(config, "item", "", 10s)));
  // Exactly two entries remain after all the refusals above, and the second shows that an empty
  // resolution is sent as an empty string and not left out.
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[1].ends_with("\r\n\r\n{\"resolution\":\"\"}")) << requests[1];
}

TEST_F(InboxAndDeliveryHttp, InboxReadFailuresHaveTheirOwnTexts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // The two oversize rows carry the same body and differ in framing. A length declared in the
  // headers fails as an unusable response, while a chunked body reveals its size only while being
  // read and gets the "too large" text.
  const std::vector<Case> cases = {
      {"not found", reply("404 Not Found", "{}"), "local inbox response failed"},
      {"declared oversize", reply("200 OK", json_of_size(kLimit + 1)),
       "local inbox response failed"},
      {"oversize", chunked_reply(json_of_size(kLimit + 1)), "local inbox response is too large"},
      {"not JSON", reply("200 OK", "items: none"), "invalid local inbox response"},
      {"items not a list", reply("200 OK", R"({"items":{}})"), "invalid local inbox response"},
  };
  for (const auto& c : cases) {
    // A new server per row keeps one row's reply and connection from affecting the next.
    ScriptedSidecar server(always(c.bytes));
    const auto got = run(desktop_pending_inbox(server.config(), "conv", 10s));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  // A handler that returns no value leaves the request unanswered, so the 150 ms limit ends the
  // call. The short limit is what keeps this test quick.
  ScriptedSidecar silent([](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(run(desktop_pending_inbox(silent.config(), "conv", 150ms)).error(),
            "local inbox request failed");

  // Items that do not pass are skipped; the first that does is the answer.
  ScriptedSidecar mixed(
      always(reply("200 OK",
                   R"({"items":[{"id":"x","session_id":"other","state":"pending","kind":"plan"},
                   {"id":"y","session_id":"conv","state":"pending","kind":"notification"},
                   {"id":"z","session_id":"conv","state":"pending","kind":"plan","body":"Go"}]})")));
  const auto found = run(desktop_pending_inbox(mixed.config(), "conv", 10s));
  // Two layers are checked: the outer result says the read worked, the inner optional says a
  // prompt was found. The error text is streamed only when the assertion fails, so error() is not
  // called on a success.
  ASSERT_TRUE(found) << found.error();
  ASSERT_TRUE(*found);
  // Of the three items, z alone has session conv, kind plan and a body. Its body text comes back
  // as the plan.
  EXPECT_EQ((*found)->id(), "z");
  EXPECT_EQ(std::get<DesktopPendingInbox::Plan>((*found)->value).plan, "Go");
}

TEST_F(InboxAndDeliveryHttp, ResolutionFailuresHaveTheirOwnTexts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  // Acceptance needs both a 200 status and the JSON boolean true in "ok": the text "true" is
  // rejected, and so is a 404 whose body says true. The server's own "already resolved" text is
  // not passed on. Only a body that is not JSON gets a different error.
  const std::vector<Case> cases = {
      {"ok false", reply("200 OK", R"({"ok":false,"error":"already resolved"})"),
       "local inbox resolution was rejected"},
      {"ok missing", reply("200 OK", R"({})"), "local inbox resolution was rejected"},
      {"ok as text", reply("200 OK", R"({"ok":"true"})"), "local inbox resolution was rejected"},
      {"not found", reply("404 Not Found", R"({"ok":true})"),
       "local inbox resolution was rejected"},
      {"not JSON", reply("200 OK", "ok"), "invalid local inbox resolution response"},
  };
  for (const auto& c : cases) {
    ScriptedSidecar server(always(c.bytes));
    const auto got = run(desktop_resolve_inbox(server.config(), "item", "deny", 10s));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  ScriptedSidecar silent([](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(run(desktop_resolve_inbox(silent.config(), "item", "deny", 150ms)).error(),
            "local inbox resolution failed");
}

// Builds a 200 reply with the three keys that a delivery answer must have. The default id matches
// the one the tests send, so passing another id produces an answer to the wrong delivery.
std::string delivered_reply(std::string_view mode, std::string_view id = "delivery_1") {
  return reply("200 OK", R"({"ok":true,"delivery_id":")" + std::string(id) + R"(","delivery":")" +
                             std::string(mode) + R"("})");
}

TEST_F(InboxAndDeliveryHttp, AContinuationIsPostedToItsConversationOnce) {
  ScriptedSidecar server(always(delivered_reply("steered")));
  // The quotes inside the content are there to test escaping: they have to arrive as
  // backslash-quote in the JSON body below.
  const auto got =
      run(desktop_conversation_deliver(server.config(), "conv_1", "delivery_1", "Go \"on\"", 10s));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "steered");
  const auto requests = server.requests();
  // A single entry shows that the delivery was not repeated after its success.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(
      requests[0].starts_with("POST /v1/tenvora/remote/conversations/conv_1/deliver HTTP/1.1\r\n"))
      << requests[0];
  // The conversation id travels in the path only. The body holds just the content and the delivery
  // id, in this key order.
  EXPECT_TRUE(requests[0].ends_with(
      "\r\n\r\n{\"content\":\"Go \\\"on\\\"\",\"delivery_id\":\"delivery_1\"}"))
      << requests[0];
  EXPECT_NE(requests[0].find("x-quillomast-token: " + kToken + "\r\n"), std::string::npos);
  EXPECT_NE(requests[0].find("cache-control: no-store\r\n"), std::string::npos);
}

TEST_F(InboxAndDeliveryHttp, AContinuationIsMeasuredInBytesBeforeAnythingIsSent) {
  ScriptedSidecar server(always(delivered_reply("started")));
  const auto config = server.config();
  // 24,576 characters of two bytes make 49,152 bytes, which is the largest content accepted.
  std::string two_byte_chars;
  for (int i = 0; i < 24'576; ++i) two_byte_chars += "\xC3\xA9";  // é
  // 20,000 characters of three bytes make 60,000 bytes. A limit counted in characters would let
  // this through, since the accepted text above has more characters.
  std::string three_byte_chars;
  for (int i = 0; i < 20'000; ++i) three_byte_chars += "\xE2\x82\xAC";  // €
  struct Case {
    const char* name;
    std::string conversation;
    std::string delivery;
    std::string content;
  };
  // The row with 49,153 bytes is one over the limit. The remaining rows break one field each, and
  // all six share one error text, so the name is what identifies a failing row.
  const std::vector<Case> refused = {
      {"60,000 bytes in 20,000 characters", "conv_1", "delivery_1", three_byte_chars},
      {"one byte over", "conv_1", "delivery_1", std::string(49'153, 'x')},
      {"empty", "conv_1", "delivery_1", ""},
      {"conversation id with a slash", "conv/1", "delivery_1", "hi"},
      {"conversation id too long", std::string(129, 'c'), "delivery_1", "hi"},
      {"empty delivery id", "conv_1", "", "hi"},
  };
  for (const auto& c : refused) {
    const auto got =
        run(desktop_conversation_deliver(config, c.conversation, c.delivery, c.content, 10s));
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), kInvalidContinuation) << c.name;
  }
  EXPECT_TRUE(server.requests().empty());
  // The arguments are valid here, so the missing token is the only reason for refusal. This call
  // comes after the empty-list check, and the count of one below covers it too.
  EXPECT_EQ(run(desktop_conversation_deliver(server.config(""), "conv_1", "delivery_1", "hi", 10s))
                .error(),
            "local sidecar authentication is unavailable");

  const auto largest =
      run(desktop_conversation_deliver(config, "conv_1", "delivery_1", two_byte_chars, 10s));
  ASSERT_TRUE(largest) << largest.error();
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].find(two_byte_chars), std::string::npos);
}

// A delivery reply of exactly `size` bytes: the real answer followed by JSON whitespace.
std::string delivered_reply_of_size(std::size_t size) {
  std::string body = R"({"ok":true,"delivery_id":"delivery_1","delivery":"started"})";
  // Padding with spaces keeps the JSON valid while setting its exact length. The size must not be
  // below the length of the answer itself, or resize would cut it off.
  body.resize(size, ' ');
  return body;
}

TEST_F(InboxAndDeliveryHttp, ContinuationFailuresHaveTheirOwnTexts) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;  // empty: accepted as "started"
  };
  // Three outcomes are separated. A body that is too long when chunked, is not JSON or names an
  // unknown mode is invalid. A wrong status, another delivery's id or an additional key is a
  // rejection. A declared oversize body counts as a failed request. The first two rows show that
  // the limit itself is still allowed.
  const std::vector<Case> cases = {
      {"exactly the limit, declared", reply("200 OK", delivered_reply_of_size(kLimit)), ""},
      {"exactly the limit, chunked", chunked_reply(delivered_reply_of_size(kLimit)), ""},
      {"one over, chunked", chunked_reply(delivered_reply_of_size(kLimit + 1)),
       kInvalidContinuationResponse},
      // An announced oversize body is refused unread, as any unread answer.
      {"one over, declared", reply("200 OK", delivered_reply_of_size(kLimit + 1)),
       kContinuationFailed},
      {"not found", reply("404 Not Found", R"({"ok":true})"), kContinuationRejected},
      {"another delivery", delivered_reply("started", "delivery_2"), kContinuationRejected},
      {"a fourth key",
       reply("200 OK", R"({"ok":true,"delivery_id":"delivery_1","delivery":"started","n":1})"),
       kContinuationRejected},
      {"unknown mode", delivered_reply("queued"), kInvalidContinuationResponse},
      {"not JSON", reply("200 OK", "started"), kInvalidContinuationResponse},
  };
  for (const auto& c : cases) {
    ScriptedSidecar server(always(c.bytes));
    const auto got =
        run(desktop_conversation_deliver(server.config(), "conv_1", "delivery_1", "hi", 10s));
    // An empty expected error marks the rows that must succeed.
    if (c.error.empty()) {
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(*got, "started") << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error(), c.error) << c.name;
    }
  }
  // Silence until the time limit gives the same text as the declared oversize body: in both cases
  // no answer was read.
  ScriptedSidecar silent([](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(run(desktop_conversation_deliver(silent.config(), "conv_1", "delivery_1", "hi", 150ms))
                .error(),
            kContinuationFailed);
}

}  // namespace
