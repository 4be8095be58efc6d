/*
 * Drives the worker with phone frames over a fake relay link and checks what reaches the turns,
 * the stored device state and the phone. Frames go in through the link, the event router hands
 * tasks and answers to FakeTurns, and events come back out on the same link. Because the worker
 * runs alongside the test, each step waits for a visible effect, mostly the last counted sequence,
 * before the next one builds on it.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "router_fixture.hpp"
#include "tenvora_remote_transport/router/event_router.hpp"
#include "worker_fixture.hpp"

namespace transport_test {
namespace {

namespace protocol = tenvora_remote::protocol;

std::vector<std::string> types_of(const std::vector<protocol::RemoteEvent>& events) {
  std::vector<std::string> types;
  for (const auto& e : events) types.emplace_back(e.payload.event_type());
  return types;
}

boost::asio::awaitable<bool> record_prompt(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                           std::string route) {
  tenvora_remote::DeviceChange<bool> prompt =
      [](tenvora_remote::PersistedDevice&,
         std::vector<tenvora_remote::PersistedRemoteTask>& tasks) -> tenvora::Result<bool> {
    // at(0) throws on an empty list, so the task must already be recorded; the test waits for the
    // turn to start before it calls this.
    tasks.at(0).pending_approval_id = "a-1";
    tasks.at(0).pending_approval_expires_at_ms = 4'000'000'000'000;
    return true;
  };
  auto updating = core->update_device<bool>(route, std::move(prompt));
  auto updated = co_await std::move(updating);
  co_return updated.ok();
}

// The phone's frames through the worker: a repeated start, a refused answer and a later event are
// all counted, the task runs once, and the phone hears of it.
TEST_F(WorkerFixture, PhoneTasksRunOnceAndARefusedAnswerDoesNotHoldTheLinkBack) {
  phone_has_spoken();
  FakeTurns turns;
  router = tenvora_remote_transport::event_router(turns.turn());
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(phone_frame(1, 0, protocol::TaskCreate{"t-1", "go"}));
  link->deliver_text(phone_frame(2, 0, protocol::TaskCreate{"t-1", "go"}));
  // Sequence 2 is the repeated start: it has to be counted even though it starts no second turn.
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 2; }));
  ASSERT_TRUE(turns.wait_started(1));

  // The turn forwards a prompt, as the session bridge does.
  fw::Runtime runtime(1, 1);
  auto prompting = record_prompt(core, route);
  auto prompted =
      boost::asio::co_spawn(runtime.executor(), std::move(prompting), boost::asio::use_future);
  // Blocks the test thread until the update is stored; an answer delivered earlier would find no
  // prompt to match.
  ASSERT_TRUE(prompted.get());

  // Three answers, one match: a-2 is not the pending approval, the first a-1 is, and the second
  // a-1 finds it already used. The sequence still reaches 5.
  link->deliver_text(phone_frame(3, 0, protocol::ApprovalApproved{"t-1", "a-2", "once"}));
  link->deliver_text(phone_frame(4, 0, protocol::ApprovalApproved{"t-1", "a-1", "once"}));
  link->deliver_text(phone_frame(5, 0, protocol::ApprovalApproved{"t-1", "a-1", "once"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 5; }));
  EXPECT_EQ(turns.started().size(), 1u);
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"approval a-1 once"});

  ASSERT_TRUE(link->wait_sent([&](auto&) { return !events_sent(*link).empty(); }));
  // An exact comparison, so an event sent for the repeated start or a refused answer would fail
  // it.
  EXPECT_EQ(types_of(events_sent(*link)), std::vector<std::string>{"device.busy"});
  turns.finish("t-1");
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 2; }));
  EXPECT_EQ(types_of(events_sent(*link)),
            (std::vector<std::string>{"device.busy", "device.online"}));
  // Polled because the record may be completed after the event is sent. A failed lock_state counts
  // as not yet.
  EXPECT_TRUE(link->wait_sent([&](auto&) {
    auto state = core->lock_state();
    return state && (*state)->persisted.tasks.at(0).completed;
  }));
}

}  // namespace
}  // namespace transport_test
