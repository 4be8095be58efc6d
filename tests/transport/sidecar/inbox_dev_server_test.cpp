/*
 * Plays whole agent turns against the development agent server, to show that prompts found through
 * the HTTP inbox can be answered there and that the turn then continues on the session socket. The
 * first test queues a script with control(), and run_turn() opens the socket, starts the turn and
 * answers the prompts in step order, collecting what it sees in an Observed. The assertions then
 * compare that record with the script and with the requests the server logged. The second test
 * needs no socket: it works on an approval the server already holds.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <string>
#include <vector>

#include "framework/net/http_client.hpp"
#include "framework/net/websocket.hpp"
#include "support/dev_agent_server.hpp"
#include "support/run.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
using namespace tenvora_remote_transport;
using namespace std::chrono_literals;
using Inbox = DesktopPendingInbox;

// The same token goes to the server, the client config, the control requests and the socket, so
// they all agree on it.
const std::string kToken(64, 'd');
// Shared by the script, the socket URL and the inbox reads. The prompts are found only if all
// three name the same conversation.
const std::string kConversation = "conv_live";

// The development agent server's control API.
asio::awaitable<std::string> control(std::string url, std::string method, std::string body) {
  auto client = fw::net::HttpClient::make();
  fw::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.headers = {{"x-quillomast-token", kToken}, {"content-type", "application/json"}};
  request.body = std::move(body);
  request.time_limit = 10s;
  auto fetching = client->fetch(std::move(request), 64 << 20);
  auto fetched = co_await std::move(fetching);
  co_return fetched ? fetched->body : "failed: " + fetched.error();
}

// The type and data of the session socket's next message of one of these types.
asio::awaitable<json::value> next_of(fw::net::WebSocket& socket, std::vector<std::string> types,
                                     std::vector<std::string>& seen) {
  for (;;) {
    auto receiving = socket.receive();
    auto event = co_await std::move(receiving);
    if (!event) co_return json::value(nullptr);
    // Events that are not text, text that is not a JSON object and objects without a string type
    // are passed over and leave no trace in the seen list.
    if (event->kind != fw::net::WsEventKind::Text) continue;
    auto message = tenvora_remote::protocol::parse_json(event->data);
    if (!message || !message->is_object()) continue;
    const auto* type = message->get_object().if_contains("type");
    if (type == nullptr || !type->is_string()) continue;
    const std::string name(type->get_string());
    // Recorded before the comparison, so skipped types are kept as well and, after a match, the
    // last entry is the type that matched. run_turn() relies on this to learn which of several
    // types ended a wait.
    seen.push_back(name);
    for (const auto& wanted : types)
      if (wanted == name) co_return *message;
  }
}

// One prompt of the turn with its answer. The steps must be in the order in which the script
// raises its prompts.
struct Step {
  std::string socket_type;  // the prompt's message on the socket
  std::string resolution;
  std::string after;  // the message that shows the turn went on
};

// The record of a turn. A step whose prompt event arrived adds one entry to prompts, empty if the
// read failed or found nothing. The resolve errors and the after types grow only for prompts that
// were found, so the three lists share indexes only when none was missed. An accepted answer is
// stored as an empty error.
struct Observed {
  std::vector<std::optional<Inbox>> prompts;
  std::vector<std::string> resolve_errors;
  std::vector<std::string> after;  // the type that came after each answer
  std::vector<std::string> seen;
  std::string final_text;
};

asio::awaitable<Observed> run_turn(tenvora_remote::SidecarConfig config, std::vector<Step> steps) {
  Observed out;
  fw::net::WebSocketOptions options;
  // On the socket the token is offered as the second subprotocol, where the HTTP calls use a
  // header.
  options.subprotocols = {"quillomast", kToken};
  auto connecting = fw::net::WebSocket::connect(
      config.sidecar_url + "/ws/session/" + kConversation + "?agent=fennim", std::move(options));
  auto connected = co_await std::move(connecting);
  if (!connected) {
    // Failures are recorded with ADD_FAILURE and co_return because the fatal ASSERT macros contain
    // a plain return, which a coroutine does not allow.
    ADD_FAILURE() << connected.error();
    co_return out;
  }
  fw::net::WebSocket socket = std::move(connected.value());
  // The user message waits for "ready". A match also guarantees that the seen list has an entry,
  // which the back() calls below need.
  auto ready = next_of(socket, {"ready"}, out.seen);
  co_await std::move(ready);
  auto sending = socket.send_text(R"({"type":"user_message","text":"work on it"})");
  auto sent = co_await std::move(sending);
  EXPECT_TRUE(sent);

  json::value last;
  for (const auto& step : steps) {
    // The message after the last answer may already be this prompt.
    if (out.seen.back() != step.socket_type) {
      // "turn_done" is accepted as well, so a turn that ends early is reported as a missing prompt
      // and does not leave the loop waiting for it.
      auto prompting = next_of(socket, {step.socket_type, "turn_done"}, out.seen);
      co_await std::move(prompting);
    }
    if (out.seen.back() != step.socket_type) {
      ADD_FAILURE() << "no " << step.socket_type;
      co_return out;
    }
    // The socket event only signals that a prompt exists. Its id and content are taken from the
    // inbox.
    auto reading = desktop_pending_inbox(config, kConversation, 10s);
    auto found = co_await std::move(reading);
    // A failed read is stored like an empty inbox. The test's check on each prompt catches both.
    out.prompts.push_back(found ? *found : std::nullopt);
    if (!found || !*found) continue;
    auto resolving = desktop_resolve_inbox(config, (*found)->id(), step.resolution, 10s);
    auto resolved = co_await std::move(resolving);
    out.resolve_errors.push_back(resolved ? "" : resolved.error());
    // The wait follows a rejected answer too, so the after list shows whether the turn moved on
    // regardless of what the resolve call reported.
    auto going_on = next_of(socket, {step.after, "turn_done"}, out.seen);
    last = co_await std::move(going_on);
    out.after.push_back(out.seen.back());
  }
  // When the last step already ended on the assistant message, that message is in last and must
  // not be waited for again.
  if (out.seen.back() != "assistant_message") {
    auto finishing = next_of(socket, {"assistant_message"}, out.seen);
    last = co_await std::move(finishing);
  }
  const json::value& final_message = last;
  // If the socket failed, last is null and the final text stays empty, which the comparison in the
  // test then reports.
  if (final_message.is_object()) {
    const auto* data = final_message.get_object().if_contains("data");
    if (data && data->is_object() && data->get_object().contains("text"))
      out.final_text = std::string(data->get_object().at("text").as_string());
  }
  // The read must succeed and find nothing. It also adds one inbox call to the server's log.
  auto after_turn = desktop_pending_inbox(config, kConversation, 10s);
  auto left = co_await std::move(after_turn);
  EXPECT_TRUE(left && !*left) << "nothing pending once the turn is over";
  auto closing = socket.close(1000);
  auto closed = co_await std::move(closing);
  // The connection ends once the server has answered the close.
  for (bool open = closed.ok(); open;) {
    // Messages still on their way are read and dropped. A failed receive or a Close event ends the
    // loop, and a failed close() keeps it from starting.
    auto receiving = socket.receive();
    auto event = co_await std::move(receiving);
    open = event && event->kind != fw::net::WsEventKind::Close;
  }
  co_return out;
}

TEST(InboxOnTheDevAgentServer, EachKindOfPromptIsFoundAnsweredAndTheTurnGoesOn) {
  artifact_test::DevAgentServer server(kToken);
  tenvora_remote::SidecarConfig config;
  config.sidecar_url = server.ws_url();
  config.sidecar_token = kToken;

  // Longer than the 16,384 characters expected back, so that the cut is exercised.
  const std::string long_plan(20000, 'p');
  const std::string script = R"({"session_id":")" + kConversation + R"(","steps":[
      {"tool":"run_shell","arguments":{"cmd":"ls"},"permission":{"reason":"List the folder"}},
      {"directory":{"reason":"Needs the sources","path":"/home/dev/src","writable":true}},
      {"plan":")" + long_plan +
                             R"("},
      {"question":{"question":"Which colour?","options":["red","blue"],"multi":false}},
      {"say":"All done"}]})";
  // The script has to be queued before run_turn() sends the user message that sets the turn going.
  const auto queued =
      net_test::run(control(server.http_url() + "/__control/script", "POST", script));
  ASSERT_NE(queued.find("\"ok\":true"), std::string::npos) << queued;

  // Answers are plain strings whose form depends on the prompt: a word for the permission, JSON
  // text for the directory and the plan, and the chosen option for the question. The directory
  // answer grants less than was asked, with writable false against a request for true.
  const std::vector<Step> steps = {
      {"permission_required", "once", "tool_finished"},
      {"directory_requested", R"({"granted":true,"path":"/home/dev/src","writable":false})",
       "plan_proposed"},
      {"plan_proposed", R"({"approved":true,"feedback":"","mode":"interactive"})",
       "question_requested"},
      {"question_requested", "blue", "assistant_message"},
  };
  const Observed seen = net_test::run(run_turn(config, steps));
  // Count and presence are fatal checks, because the code below indexes the list and dereferences
  // its entries.
  ASSERT_EQ(seen.prompts.size(), 4u);
  for (const auto& prompt : seen.prompts) ASSERT_TRUE(prompt);

  const auto& approval = std::get<Inbox::Approval>(seen.prompts[0]->value);
  EXPECT_EQ(approval.tool_name, "Allowrun_shell");
  EXPECT_EQ(approval.summary, "List the folder");
  const auto& directory = std::get<Inbox::Directory>(seen.prompts[1]->value);
  EXPECT_EQ(directory.reason, "Needs the sources");
  EXPECT_EQ(directory.path, "/home/dev/src");
  EXPECT_TRUE(directory.writable);
  // The plan of 20,000 characters comes back shortened to 16,384, and the read still succeeds.
  EXPECT_EQ(std::get<Inbox::Plan>(seen.prompts[2]->value).plan, std::string(16384, 'p'));
  // The question is compared as text, so key order and spacing count. The keys allow_text, header
  // and questions are not in the script and appear with the values shown here.
  EXPECT_EQ(
      std::get<Inbox::Question>(seen.prompts[3]->value).prompt_json,
      R"({"allow_text":true,"header":"","multi":false,"options":["red","blue"],"question":"Which colour?","questions":[]})");

  EXPECT_EQ(seen.resolve_errors, (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(seen.after, (std::vector<std::string>{"tool_finished", "plan_proposed",
                                                  "question_requested", "assistant_message"}));
  EXPECT_EQ(seen.final_text, "All done");

  // What the server recorded: both headers on every inbox call, the answers as sent.
  const auto recorded =
      json::parse(net_test::run(control(server.http_url() + "/__control/requests", "GET", "")));
  std::vector<std::string> resolutions;
  int inbox_calls = 0;
  for (const auto& request : recorded.at("requests").as_array()) {
    const auto& r = request.as_object();
    // The log also holds entries of other kinds, and HTTP calls outside the inbox, such as the
    // control requests, are dropped by the path check.
    if (r.at("kind") != "http") continue;
    const std::string path(r.at("path").as_string());
    if (!path.starts_with("/v1/inbox")) continue;
    ++inbox_calls;
    const auto& headers = r.at("headers").as_object();
    EXPECT_EQ(headers.at("x-quillomast-token"), kToken.c_str()) << path;
    EXPECT_EQ(headers.at("cache-control"), "no-store") << path;
    if (path.ends_with("/resolve"))
      resolutions.push_back(std::string(r.at("body").at("resolution").as_string()));
    else
      EXPECT_EQ(path, "/v1/inbox?session_id=conv_live&state=pending");
  }
  // Four prompts take one read and one answer each, which makes eight, and the read after the turn
  // is the ninth.
  EXPECT_EQ(inbox_calls, 9);
  // The answers that are JSON text arrive as strings with their content unchanged, in the order
  // they were given.
  EXPECT_EQ(resolutions, (std::vector<std::string>{steps[0].resolution, steps[1].resolution,
                                                   steps[2].resolution, steps[3].resolution}));
}

TEST(InboxOnTheDevAgentServer, AnAlreadyResolvedItemIsRejected) {
  artifact_test::DevAgentServer server(kToken);
  tenvora_remote::SidecarConfig config;
  config.sidecar_url = server.ws_url();
  config.sidecar_token = kToken;
  // The seeded approval of another conversation: found for its own session only.
  auto mine = net_test::run(desktop_pending_inbox(config, "s-slack-1", 10s));
  ASSERT_TRUE(mine) << mine.error();
  ASSERT_TRUE(*mine);
  EXPECT_EQ((*mine)->id(), "inbox_1");
  EXPECT_EQ(std::get<Inbox::Approval>((*mine)->value).tool_name, "Allowsend_message");
  // Another session's item is not an error: the read succeeds with an empty optional.
  auto other = net_test::run(desktop_pending_inbox(config, "s-welcome", 10s));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other);

  // The first answer uses the item up, so the identical second call is rejected.
  EXPECT_TRUE(net_test::run(desktop_resolve_inbox(config, "inbox_1", "deny", 10s)));
  const auto again = net_test::run(desktop_resolve_inbox(config, "inbox_1", "deny", 10s));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "local inbox resolution was rejected");
  // An unknown id gives the same text as an item already resolved, so a caller cannot tell the two
  // apart.
  auto unknown = net_test::run(desktop_resolve_inbox(config, "inbox_404", "deny", 10s));
  EXPECT_EQ(unknown.error(), "local inbox resolution was rejected");
  // A wrong token is refused by the server.
  config.sidecar_token = "wrong";
  // The refusal surfaces as a failed response, the text that a 404 gives as well. The session is
  // one whose read succeeded above, so the token is the only difference.
  EXPECT_EQ(net_test::run(desktop_pending_inbox(config, "s-slack-1", 10s)).error(),
            "local inbox response failed");
}

}  // namespace
