#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "router_fixture.hpp"
#include "tenvora_remote_transport/conversations/conversation_watchers.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"
#include "tenvora_remote_transport/jobs/answer_delivery.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace transport_test {
namespace {

namespace protocol = tenvora_remote::protocol;
namespace transport = tenvora_remote_transport;

// A snapshot watcher of "conv_a" for the open request "open-1", running on the fixture's core:
// its registration, the sending end of its commands, and its end.
struct RunningWatcher {
  transport::ConversationWatchers::Watch watch;
  transport::LocalTaskHandle commands;
  std::future<void> ended;
};

RunningWatcher start_watcher(RouterFixture& fixture, transport::ConversationWatchers& registry,
                             const transport::ConversationWatchers::Key& key) {
  auto watch = registry.record(key, "conv_a", "open-1");
  EXPECT_TRUE(watch);
  auto channel = transport::make_job_channel();
  transport::SnapshotWatcher watcher{fixture.core,
                                     fixture.timing,
                                     key.first,
                                     key.second,
                                     "open-1",
                                     "conv_a",
                                     std::move(channel.second),
                                     transport::RouteWake::of_worker(std::make_shared<bool>(false)),
                                     {},
                                     &registry};
  auto watching = transport::snapshot_watcher_task(std::move(watcher), *watch);
  return {*watch, std::move(channel.first),
          boost::asio::co_spawn(fixture.executor(), std::move(watching), boost::asio::use_future)};
}

// Whatever keeps the page from being read (a bad cursor, or an agent server that cannot be
// reached: the fixture's core has none), the phone is told so without a tombstone (nothing says
// the conversation was deleted) and no watcher starts.
TEST_F(RouterFixture, AConversationThatCannotBeReadIsUnavailableAndNotWatched) {
  start();
  const std::vector<protocol::ConversationOpen> cases = {
      {"open-1", "conv_a", ""},
      {"open-2", "conv_a", "x"},
      {"open-3", "conv_a", "12"},
  };
  for (const auto& open : cases) {
    ASSERT_TRUE(dispatch(open)) << open.request_id;
  }
  // Each is answered by a job of its own, in whatever order their reads end.
  ASSERT_TRUE(wait_until([&] { return sent().size() >= cases.size(); }));
  std::map<std::string, protocol::EventPayload> expected;
  for (const auto& open : cases)
    expected.emplace(open.request_id,
                     protocol::ConversationUnavailable{open.request_id, open.conversation_id,
                                                       "conversation_not_found", false});
  std::map<std::string, protocol::EventPayload> got;
  for (const auto& event : sent()) {
    const auto& answer = std::get<protocol::ConversationUnavailable>(event.payload.value);
    got.emplace(answer.request_id, event.payload);
  }
  EXPECT_EQ(got, expected);
  // The first page's job ends without a watcher: the next event finds its entry gone.
  EXPECT_TRUE(wait_until([&] {
    EXPECT_TRUE(dispatch(protocol::DeviceOnline{}));
    return live_jobs() == 0;
  }));
}

// Only an unfinished phone task of this route running in the conversation takes its prompts and
// files from the watcher.
TEST_F(RouterFixture, AConversationIsOwnedOnlyByAnUnfinishedTaskOfItsRoute) {
  auto record = [&](std::string task_id, std::string route_id, std::string conversation,
                    bool completed) {
    tenvora_remote::PersistedRemoteTask r;
    r.route_id = std::move(route_id);
    r.task_id = std::move(task_id);
    r.remote_session_id = session;
    r.local_session_id = std::move(conversation);
    r.created_at_ms = 10;
    r.completed = completed;
    return r;
  };
  state().tasks = {record("t-1", route, "conv_running", false),
                   record("t-2", route, "conv_done", true),
                   record("t-3", "another-route", "conv_elsewhere", false)};
  start();
  const std::vector<std::pair<std::string, bool>> cases = {
      {"conv_running", true},
      {"conv_done", false},
      {"conv_elsewhere", false},
      {"conv_unknown", false},
  };
  for (const auto& [conversation, owned] : cases) {
    EXPECT_EQ(
        tenvora_remote_transport::conversation_owned_by_remote_delivery(*core, route, conversation),
        owned)
        << conversation;
  }
}

// The worker that started a watcher ends (remote access switched off, say): its table of jobs goes
// and the watcher's channel closes. The watcher ends then, not at its next cycle, and says nothing.
TEST_F(RouterFixture, AWatcherWhoseChannelClosedEndsAtOnceWithoutAWord) {
  start();
  tenvora_remote_transport::ConversationWatchers registry;
  const tenvora_remote_transport::ConversationWatchers::Key key{route, session};
  auto [watch, commands, ended] = start_watcher(*this, registry, key);
  // A cycle whose read fails (the fixture's core has no agent server) keeps it watching.
  advance(timing.snapshot_watch_period);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_NE(ended.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);

  commands = {};
  const bool at_once = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!at_once) {
    // Let it go at its next cycle, so the test can end.
    (void)registry.record(key, "conv_b", "open-2");
    clock->advance(timing.snapshot_watch_period);
  }
  EXPECT_TRUE(at_once) << "the watcher waited for its next cycle";
  ended.get();
  EXPECT_FALSE(registry.current(key, watch));
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(clock->sleepers(), 0u);
}

// The phone can neither stop a desktop conversation it watches nor answer a prompt the watcher
// did not show it: each gets its refusal, and the watcher goes on watching.
TEST_F(RouterFixture, AWatcherRefusesAStopAndAnswersItDidNotAskForAndCarriesOn) {
  start();
  transport::ConversationWatchers registry;
  const transport::ConversationWatchers::Key key{route, session};
  auto [watch, handle, ended] = start_watcher(*this, registry, key);

  // Sent while the watcher pauses, so that it finds them at the start of its next cycle.
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  auto stopping = transport::interrupt_task(*clock, timing.interrupt_limit, handle);
  auto stopped = boost::asio::co_spawn(executor(), std::move(stopping), boost::asio::use_future);
  auto approving =
      transport::deliver_approval(*clock, timing.delivery_limit, handle, "inbox_7", "once");
  auto approved = boost::asio::co_spawn(executor(), std::move(approving), boost::asio::use_future);
  auto answering = transport::deliver_interaction(
      *clock, timing.delivery_limit, handle, "inbox_8",
      transport::LocalInteractionResponse{transport::LocalInteractionResponse::Question{"yes"}});
  auto answered = boost::asio::co_spawn(executor(), std::move(answering), boost::asio::use_future);

  // The watcher's pause and the three senders' time limits; the commands are taken after the
  // pause, long before any limit.
  advance(timing.snapshot_watch_period, 4);
  const std::vector<std::pair<std::string, std::future<tenvora::Result<void>>*>> replies = {
      {transport::kDesktopOwnedStop, &stopped},
      {transport::kApprovalNotPending, &approved},
      {transport::kInteractionMismatch, &answered},
  };
  for (const auto& [text, reply] : replies) {
    ASSERT_EQ(reply->wait_for(std::chrono::seconds(10)), std::future_status::ready) << text;
    const auto result = reply->get();
    ASSERT_FALSE(result) << text;
    EXPECT_EQ(result.error(), text);
  }

  // Still watching after another cycle; it ends only once another open takes its place.
  advance(timing.snapshot_watch_period);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_NE(ended.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
  EXPECT_TRUE(registry.current(key, watch));
  (void)registry.record(key, "conv_b", "open-2");
  clock->advance(timing.snapshot_watch_period);
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ended.get();
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace transport_test
