/*
 * Drives the phone and the agent server through the bench's work. set_up has to come first: it
 * waits for the phone to connect, seeds both conversations and opens the followed one. After that
 * seed_change moves the followed page on, start_stream sets off the burst of tool items, and
 * send_request sends one of the fixed requests. What comes of them shows in the phone's lines.
 */
#include "phone_work.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <stdexcept>

#include "phone_lines.hpp"
#include "support/conversation_events.hpp"
#include "support/task_session.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"

namespace link_bench {

namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

// The task driver's session for tasks started without one.
constexpr const char* kDriverSession = "phone";

void seed(transport_e2e::E2eHost& host, const json::object& body) {
  host.agent().call("POST", "/__control/seed", json::serialize(body));
}

}  // namespace

void PhoneWork::set_up() {
  auto& phone = host_.phone();
  const auto connected = [](const json::value& l) { return transport_e2e::has(l, "connected"); };
  if (phone.wait_for(connected, 0, 30s).is_null())
    throw std::runtime_error("the phone did not connect:\n" + phone.transcript());
  // The desktop can seal nothing for the phone before its first event.
  phone.send(json::parse(R"({"device":{"type":"device.online"}})"));

  // The agent server needs both conversations before the phone asks for one. The followed history
  // starts at change 0.
  seed(host_, json::object{{"sessions", json::array{json::object{{"session_id", kFollowed},
                                                                 {"title", "Launch plan"},
                                                                 {"liveness", "idle"}},
                                                    json::object{{"session_id", kSecond},
                                                                 {"title", "Older notes"},
                                                                 {"liveness", "idle"}}}},
                           {"history", json::object{{kFollowed, followed_history(0)},
                                                    {kSecond, transport_e2e::conversation_messages(
                                                                  kSecondMessages, "second")}}}});
  // followed_messages looks for kFollowRequest; under another id no page would be recognised as
  // the followed one.
  phone.send(
      json::object{{"send", json::object{{"type", "conversation.open"},
                                         {"payload", json::object{{"request_id", kFollowRequest},
                                                                  {"conversation_id", kFollowed},
                                                                  {"before_cursor", ""}}},
                                         {"session_id", kFollowSession}}}});
  const auto shown = [](const json::value& l) {
    return transport_e2e::desktop_event(l, "conversation.snapshot", kFollowRequest);
  };
  if (phone.wait_for(shown, 0, 30s).is_null())
    throw std::runtime_error("the followed conversation never showed:\n" + phone.transcript());
  // The watcher's first cycle shows the page once more; the work starts after it.
  int pages = 0;
  (void)phone.wait_for([&](const json::value& l) { return shown(l) && ++pages == 2; }, 0, 3s);
}

// Sends the whole window, not a difference: change 1 is messages 1 to 40.
void PhoneWork::seed_change(std::size_t change) {
  seed(host_, json::object{{"history", json::object{{kFollowed, followed_history(change)}}}});
}

void PhoneWork::start_stream() {
  // The script below is tied to a session id, so this has to come out as the session the started
  // task runs in.
  const auto session =
      tenvora_remote_transport::local_session_id(host_.route_id(), kDriverSession, kStreamTask);
  json::object burst{{"type", "tool"}, {"count", kStreamItems}, {"size", 512}};
  // The script goes in before the task starts, so that the burst is there when the task runs.
  host_.agent().script(json::serialize(json::object{
      {"session_id", session}, {"steps", json::array{json::object{{"burst", std::move(burst)}}}}}));
  transport_e2e::TaskSession(host_, kStreamTask).start("Run the stream");
}

void PhoneWork::send_request(std::size_t n) {
  const auto& request = phone_request(n);
  // The payload carries its own request id, by which answered_request later matches the reply.
  host_.phone().send(json::object{{"send", json::object{{"type", request.type},
                                                        {"payload", request.payload},
                                                        {"session_id", kRequestSession}}}});
}

}  // namespace link_bench
