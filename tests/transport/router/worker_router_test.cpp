#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "router_fixture.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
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
  link->deliver_text(phone_frame(2, 0, protocol::TaskCreate{"t-1", "go"}));
  link->deliver_text(phone_frame(3, 0, protocol::TaskCreate{"t-1", "go"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 3; }));
  ASSERT_TRUE(turns.wait_started(1));

  // The turn forwards a prompt, as the session bridge does.
  fw::Runtime runtime(1, 1);
  auto prompting = record_prompt(core, route);
  auto prompted =
      boost::asio::co_spawn(runtime.executor(), std::move(prompting), boost::asio::use_future);
  ASSERT_TRUE(prompted.get());

  link->deliver_text(phone_frame(4, 0, protocol::ApprovalApproved{"t-1", "a-2", "once"}));
  link->deliver_text(phone_frame(5, 0, protocol::ApprovalApproved{"t-1", "a-1", "once"}));
  link->deliver_text(phone_frame(6, 0, protocol::ApprovalApproved{"t-1", "a-1", "once"}));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 6; }));
  EXPECT_EQ(turns.started().size(), 1u);
  EXPECT_EQ(turns.seen(), std::vector<std::string>{"approval a-1 once"});

  ASSERT_TRUE(link->wait_sent([&](auto&) { return !events_sent(*link).empty(); }));
  EXPECT_EQ(types_of(events_sent(*link)), std::vector<std::string>{"device.busy"});
  turns.finish("t-1");
  link->deliver_text(accepted(1));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return events_sent(*link).size() == 2; }));
  EXPECT_EQ(types_of(events_sent(*link)),
            (std::vector<std::string>{"device.busy", "device.online"}));
  EXPECT_TRUE(link->wait_sent([&](auto&) {
    auto state = core->lock_state();
    return state && (*state)->persisted.tasks.at(0).completed;
  }));
}

// The sequences of the desktop frames a link carried, in the order they went out.
std::vector<std::uint64_t> frames_sent(const FakeLink& link) {
  std::vector<std::uint64_t> out;
  for (const auto& text : link.sent()) {
    auto frame = protocol::RelayFrame::decode(text);
    if (!frame) continue;
    if (const auto* c = std::get_if<protocol::RelayFrame::Ciphertext>(&frame->value))
      out.push_back(c->frame.sequence);
  }
  return out;
}

// The window is full and the relay takes nothing more for now. The phone's requests that need a
// reply are still counted on the same connection; once the relay accepts again, each gets its
// reply, and the window drains.
TEST_F(WorkerFixture, AFullWindowNeverLeavesARequestUncounted) {
  phone_has_spoken();
  auto& saved = state().devices[0];
  const std::string desktop_id = key_id(make_desktop().identity_public());
  while (saved.pending.size() < tenvora_remote_transport::kAckWindow) {
    const auto n = std::to_string(saved.pending.size());
    auto event = event_with(desktop_id, protocol::TaskFailed{"old-" + n, "desktop_busy", "busy"});
    ASSERT_TRUE(tenvora_remote_transport::seal_and_append(saved, make_desktop(), event).ok());
  }
  const std::uint64_t first_reply = saved.next_outgoing_sequence;
  FakeTurns turns;
  router = tenvora_remote_transport::event_router(turns.turn());
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(R"({"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1})");
  // A conversation, three more tasks, then one past the four the desktop runs at once.
  link->deliver_text(phone_frame(2, 0, protocol::ConversationCreate{"r-1", "t-1", "hello"}));
  for (std::uint64_t n = 2; n <= 5; ++n) {
    const std::string task = "t-" + std::to_string(n);
    link->deliver_text(phone_frame(n + 1, 0, protocol::TaskCreate{task, "go"}));
  }
  ASSERT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 6; }))
      << "last counted " << device().last_incoming_sequence;
  EXPECT_FALSE(link->closed());
  EXPECT_EQ(turns.started().size(), 4u);

  // The relay accepts again: every frame in turn, and the replies that waited for room follow.
  const auto replied = [&] {
    bool created = false, refused = false;
    for (const auto& e : events_sent(*link)) {
      if (const auto* c = std::get_if<protocol::ConversationCreated>(&e.payload.value))
        created = created || (c->request_id == "r-1" && c->task_id == "t-1");
      if (const auto* f = std::get_if<protocol::TaskFailed>(&e.payload.value))
        refused = refused || (f->task_id == "t-5" && f->error_code == "desktop_busy");
    }
    return created && refused;
  };
  const auto accept = [&](std::uint64_t from, std::uint64_t last) {
    for (std::uint64_t next = from; next <= last; ++next) {
      const auto in_flight = [&](auto&) {
        const auto sent = frames_sent(*link);
        return !sent.empty() && sent.back() == next;
      };
      if (!link->wait_sent(in_flight)) return false;
      link->deliver_text(accepted(next));
    }
    return true;
  };
  // Replies waiting for room are queued as soon as the first frame leaves the window.
  ASSERT_TRUE(accept(1, first_reply + 1));
  EXPECT_TRUE(link->wait_sent([&](auto&) { return replied(); }));
  EXPECT_TRUE(link->wait_sent([&](auto&) { return device().pending.empty(); }));
  EXPECT_FALSE(link->closed());
  EXPECT_EQ(relay->attempts(), 1u);
}

}  // namespace
}  // namespace transport_test
