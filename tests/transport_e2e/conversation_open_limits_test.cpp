#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <string>

#include "support/conversation_fixture.hpp"
#include "support/phone_tasks.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The agent server answers a conversation's messages after the desktop has given up on them,
// while the phone has other live jobs: a list watcher, a snapshot watcher, a task streaming and a
// continuation followed by its monitor.
class ConversationOpenLimits : public ConversationFixture {
 protected:
  ConversationOpenLimits()
      : ConversationFixture([&](auto& options) {
          options.timing.pause_unit = 50ms;
          options.timing.sidecar_request_limit = 2s;
          with_phone_tasks(options);
        }) {}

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
};

TEST_F(ConversationOpenLimits, AMessagesReadSlowerThanItsLimitIsRefusedAndTheNextOpenShown) {
  busy();
  seed_conversation("e2e_slow", 2, "slow");
  seed_conversation("e2e_small", 2, "small");
  // The slow answer comes 3 s after the desktop gave up; the next page's own read, 2 s late,
  // ends after it, so the late answer lands while the desktop is at work on the next open.
  host.agent().faults(
      R"({"http":{"/v1/sessions/e2e_slow/messages":{"delay_ms":5000},"/v1/sessions/e2e_small/messages":{"delay_ms":1900}}})");
  open("open-slow", "e2e_slow");
  const auto refused = wait("conversation.unavailable", "open-slow");
  ASSERT_FALSE(refused.is_null()) << host.phone().transcript();
  EXPECT_EQ(refused.at("conversation_id"), "e2e_slow");
  EXPECT_EQ(refused.at("tombstone"), false) << "a read past its limit is no deletion";

  open("open-small", "e2e_small");
  const auto shown = wait("conversation.snapshot", "open-small");
  ASSERT_FALSE(shown.is_null()) << host.phone().transcript();
  EXPECT_EQ(shown.at("conversation_id"), "e2e_small");
  EXPECT_EQ(count("conversation.unavailable", "open-slow"), 1u);
}

}  // namespace
}  // namespace transport_e2e
