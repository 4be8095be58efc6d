#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "support/conversation_fixture.hpp"
#include "support/task_router.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// About 2,000 characters of C, dense in quotes and backslashes, which JSON doubles twice over.
std::string c_code(std::size_t message) {
  std::string out;
  while (out.size() < 1'950)
    out += "printf(\"%s\\\\n\\\"" + std::to_string(message) + "\\\"\\t\", path[\"k\\\\\"]);\n";
  return out;
}

class ConversationOpenLimits : public ConversationFixture {
 protected:
  ConversationOpenLimits()
      : ConversationFixture([&](auto& options) {
          options.timing.pause_unit = 50ms;
          options.timing.sidecar_request_limit = 4s;
          with_phone_tasks(options);
        }) {}

  // Live jobs beside the scenario: a list watcher, a snapshot watcher, a task streaming, and a
  // continuation followed by its monitor.
  void busy() {
    host.phone().send(json::parse(
        R"({"send":{"type":"conversation.list.request","payload":{"request_id":"list","before_cursor":""},"session_id":"open-session"}})"));
    seed_conversation("e2e_watch", 2, "watch");
    open("open-watch", "e2e_watch");
    host.agent().script(
        R"({"steps":[{"say":"starting the work"},{"delay_ms":4000},{"say":"still at it"},{"delay_ms":20000},{"say":"done"}]})");
    send("task.create", json::object{{"task_id", "busy-task"}, {"content", "work a while"}});
    seed_conversation("e2e_cont", 2, "cont");
    host.agent().script(
        R"({"session_id":"e2e_cont","steps":[{"say":"continuing"},{"delay_ms":20000},{"say":"continued"}]})");
    send(
        "conversation.continue",
        json::object{{"conversation_id", "e2e_cont"}, {"task_id", "cont-1"}, {"content", "go on"}});
    wait("conversation.snapshot", "open-watch");
  }

  void seed_code_conversation(const std::string& id, std::size_t count) {
    json::array messages;
    for (std::size_t i = 0; i < count; ++i)
      messages.push_back(json::object{{"role", "assistant"}, {"content", c_code(i)}});
    seed(json::object{
        {"sessions",
         json::array{json::object{{"session_id", id}, {"title", "Code"}, {"liveness", "idle"}}}},
        {"history", json::object{{id, std::move(messages)}}}});
  }
};

TEST_F(ConversationOpenLimits, APageTooLargeForItsEvent) {
  busy();
  seed_code_conversation("e2e_code", 60);
  open("open-code", "e2e_code");
  std::this_thread::sleep_for(8s);
  seed_conversation("e2e_small", 2, "small");
  open("open-small", "e2e_small");
  const auto shown = wait("conversation.snapshot", "open-small");
  EXPECT_FALSE(shown.is_null()) << host.phone().transcript();
}

TEST_F(ConversationOpenLimits, AMessagesReadSlowerThanItsLimit) {
  busy();
  seed_conversation("e2e_slow", 2, "slow");
  host.agent().faults(R"({"http":{"/v1/sessions/e2e_slow/messages":{"delay_ms":10000}}})");
  open("open-slow", "e2e_slow");
  const auto refused = wait("conversation.unavailable", "open-slow");
  EXPECT_FALSE(refused.is_null()) << host.phone().transcript();
  std::this_thread::sleep_for(3s);
  host.agent().faults(R"({"http":{}})");
  seed_conversation("e2e_small", 2, "small");
  open("open-small", "e2e_small");
  const auto shown = wait("conversation.snapshot", "open-small");
  EXPECT_FALSE(shown.is_null()) << host.phone().transcript();
}

}  // namespace
}  // namespace transport_e2e
