#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "bridge_fixture.hpp"
#include "router_fixture.hpp"
#include "support/fixtures.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/state_store.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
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

// The phone starts tasks "t-1" to "t-<count>", whose turns read no commands until told to; once
// they run and their frames are counted, the link.
std::shared_ptr<FakeLink> start_tasks_reading_nothing(WorkerFixture& f, FakeTurns& turns,
                                                      std::uint64_t count) {
  f.phone_has_spoken();
  turns.script.serving = false;
  f.router = tenvora_remote_transport::event_router(turns.turn());
  f.start();
  auto link = f.relay->wait_link(0);
  if (!link) return nullptr;
  for (std::uint64_t n = 1; n <= count; ++n)
    link->deliver_text(
        f.phone_frame(n + 1, 0, protocol::TaskCreate{"t-" + std::to_string(n), "go"}));
  if (!turns.wait_started(count)) return nullptr;
  if (!link->wait_sent([&](auto&) { return f.device().last_incoming_sequence == count + 1; }))
    return nullptr;
  return link;
}

// The phone answers a prompt and cancels another task while neither job reads its commands: the
// worker hands each command over and goes on with the link at once (the phone's next frames are
// counted without the clock moving), and each job acts on its command once it reads them.
TEST_F(WorkerFixture, TheWorkerHandsCommandsToItsJobsAndGoesOnWithoutWaiting) {
  FakeTurns turns;
  auto link = start_tasks_reading_nothing(*this, turns, 2);
  ASSERT_TRUE(link);
  // The first task's turn forwards a prompt.
  fw::Runtime runtime(1, 1);
  auto prompted = boost::asio::co_spawn(runtime.executor(), record_prompt(core, route),
                                        boost::asio::use_future);
  ASSERT_TRUE(prompted.get());

  link->deliver_text(phone_frame(4, 0, protocol::ApprovalApproved{"t-1", "a-1", "once"}));
  link->deliver_text(phone_frame(5, 0, protocol::TaskCancel{"t-2"}));
  link->deliver_text(phone_frame(6, 0, protocol::TaskCreate{"t-3", "go"}));
  EXPECT_TRUE(link->wait_sent([&](auto&) { return device().last_incoming_sequence == 6; }))
      << "the worker waited for a job";
  EXPECT_TRUE(turns.seen().empty());

  turns.serve("t-1");
  turns.serve("t-2");
  ASSERT_TRUE(turns.wait_seen(2));
  auto seen = turns.seen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"approval a-1 once", "interrupt"}));
  // So the worker's end finds every job reading its commands.
  turns.serve("t-3");
}

// Stopping the worker asks all its jobs to stop at once: jobs that read no commands hold it up for
// one interrupt limit in all, not one each in turn.
TEST_F(WorkerFixture, StoppingAsksEveryJobAtOnce) {
  FakeTurns turns;
  ASSERT_TRUE(start_tasks_reading_nothing(*this, turns, 3));
  stop();
  ASSERT_TRUE(clock->wait_for_sleepers(3, std::chrono::seconds(5)))
      << "the jobs were not asked together";
  clock->advance(options->timing.interrupt_limit);
  EXPECT_TRUE(joined(std::chrono::seconds(5)));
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

// Fills the saved window with the desktop's frames; the first reply's sequence.
std::uint64_t fill_window(tenvora_remote::PersistedDevice& saved) {
  const std::string desktop_id = key_id(make_desktop().identity_public());
  while (saved.pending.size() < tenvora_remote_transport::kAckWindow) {
    const auto n = std::to_string(saved.pending.size());
    auto event = event_with(desktop_id, protocol::TaskFailed{"old-" + n, "desktop_busy", "busy"});
    EXPECT_TRUE(tenvora_remote_transport::seal_and_append(saved, make_desktop(), event).ok());
  }
  return saved.next_outgoing_sequence;
}

const std::string kPhoneBackOnline =
    R"({"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1})";

// A conversation (sequence 2), three more tasks, then one past the four the desktop runs at once
// (sequence 6).
std::vector<std::string> create_and_overflow(WorkerFixture& f) {
  std::vector<std::string> frames{
      f.phone_frame(2, 0, protocol::ConversationCreate{"r-1", "t-1", "hello"})};
  for (std::uint64_t n = 2; n <= 5; ++n)
    frames.push_back(f.phone_frame(n + 1, 0, protocol::TaskCreate{"t-" + std::to_string(n), "go"}));
  return frames;
}

// The replies to create_and_overflow's requests among the frames a link carried, each with the
// acknowledgement sealed into it.
struct Replies {
  std::vector<std::uint64_t> created;  // "conversation.created" for r-1
  std::vector<std::uint64_t> refused;  // "task.failed" "desktop_busy" for t-5
};

Replies replies_on(WorkerFixture& f, const FakeLink& link) {
  Replies out;
  for (const auto& text : link.sent()) {
    auto frame = protocol::RelayFrame::decode(text);
    const auto* c = frame ? std::get_if<protocol::RelayFrame::Ciphertext>(&frame->value) : nullptr;
    if (c == nullptr) continue;
    auto event = phone_open(f.phone, make_desktop(), c->frame);
    if (!event) continue;
    if (const auto* e = std::get_if<protocol::ConversationCreated>(&event->payload.value))
      if (e->request_id == "r-1" && e->task_id == "t-1") out.created.push_back(c->frame.ack);
    if (const auto* e = std::get_if<protocol::TaskFailed>(&event->payload.value))
      if (e->task_id == "t-5" && e->error_code == "desktop_busy")
        out.refused.push_back(c->frame.ack);
  }
  return out;
}

// The relay accepts the desktop's frames from `from` on, each once it is in flight, until
// `done` holds.
bool accept_until(FakeLink& link, std::uint64_t from, const std::function<bool()>& done) {
  for (std::uint64_t next = from; !done(); ++next) {
    const auto in_flight = [&](auto&) {
      const auto sent = frames_sent(link);
      return done() || (!sent.empty() && sent.back() == next);
    };
    if (!link.wait_sent(in_flight)) return false;
    if (done()) return true;
    link.deliver_text(accepted(next));
  }
  return true;
}

// Starts the worker with the phone's tasks running on `turns`; the phone is online and sends
// create_and_overflow's requests, which are all handled. The link they came on.
std::shared_ptr<FakeLink> ask_with_the_window_full(WorkerFixture& f, FakeTurns& turns) {
  f.router = tenvora_remote_transport::event_router(turns.turn());
  f.start();
  auto link = f.relay->wait_link(0);
  if (!link) return nullptr;
  link->deliver_text(kPhoneBackOnline);
  for (const auto& frame : create_and_overflow(f)) link->deliver_text(frame);
  if (!turns.wait_started(4)) return nullptr;
  if (!link->wait_sent([&](auto&) { return link->reads_taken() == 6; })) return nullptr;
  return link;
}

// The relay accepts again: the requests are counted, each in the save of its reply (which carries
// its own request's count), and answered once, after the frames that filled the window.
void expect_each_answered_once(WorkerFixture& f, FakeLink& link, std::uint64_t first_reply) {
  const auto both = [&] {
    const auto r = replies_on(f, link);
    return !r.created.empty() && !r.refused.empty();
  };
  ASSERT_TRUE(accept_until(link, 1, both));
  ASSERT_TRUE(link.wait_sent([&](auto&) { return f.device().last_incoming_sequence == 6; }));
  const auto replies = replies_on(f, link);
  EXPECT_EQ(replies.created, std::vector<std::uint64_t>{2});
  EXPECT_EQ(replies.refused, std::vector<std::uint64_t>{6});
  EXPECT_GE(frames_sent(link).back(), first_reply);
  EXPECT_FALSE(link.closed());
  EXPECT_EQ(f.relay->attempts(), 1u);
}

// The window is full and the relay takes nothing more for now. The phone's requests are handled,
// but none is counted while its reply has no room: each waits, in order, on the same connection,
// which goes on reading the relay. Once the relay accepts again, each is counted in the save that
// holds its reply, and answered once.
TEST_F(WorkerFixture, AFullWindowKeepsRequestsUncountedUntilTheirRepliesFit) {
  phone_has_spoken();
  const std::uint64_t first_reply = fill_window(state().devices[0]);
  FakeTurns turns;
  auto link = ask_with_the_window_full(*this, turns);
  ASSERT_TRUE(link);
  link->deliver_text("tenvora.pong");
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->reads_taken() == 7; }));
  EXPECT_EQ(device().last_incoming_sequence, 1u);
  EXPECT_FALSE(link->closed());
  expect_each_answered_once(*this, *link, first_reply);
}

// The same, with the desktop killed while the requests wait for room: the disk holds no count
// without its reply, so the relay brings the requests again after the restart, and each is
// answered once.
TEST_F(WorkerFixture, RequestsWaitingForRoomAreAnsweredOnceAfterACrash) {
  remote_test::TempDir dir;
  phone_has_spoken();
  const std::uint64_t first_reply = fill_window(state().devices[0]);
  store = std::make_shared<tenvora_remote::FileRemoteStateStore>(dir / "before.json");
  FakeTurns before;
  auto link = ask_with_the_window_full(*this, before);
  ASSERT_TRUE(link);
  // The crash: what is on disk now is all the next start has.
  std::filesystem::copy_file(dir / "before.json", dir / "after.json");
  auto on_disk = tenvora_remote::FileRemoteStateStore(dir / "after.json").load();
  ASSERT_TRUE(on_disk && *on_disk);

  reset_for_case();
  state() = **on_disk;
  store = std::make_shared<tenvora_remote::FileRemoteStateStore>(dir / "after.json");
  live_jobs = std::make_shared<tenvora_remote_transport::LiveJobs>();
  FakeTurns after;
  // The relay delivers again what was never acknowledged.
  auto again = ask_with_the_window_full(*this, after);
  ASSERT_TRUE(again);
  expect_each_answered_once(*this, *again, first_reply);
  EXPECT_TRUE(replies_on(*this, *link).created.empty());
}

// A relay that takes no frame while the phone asks and asks: the desktop holds at most as many
// of the phone's requests as the phone's own window, waiting for room, and none of their replies
// anywhere else; the rest are left to the relay, which brings them again on the next connection.
// Once the relay takes frames again, every request is answered once.
TEST_F(WorkerFixture, RequestsPastThePhonesWindowWaitForTheNextConnection) {
  phone_has_spoken();
  fill_window(state().devices[0]);
  FakeTurns turns;
  router = tenvora_remote_transport::event_router(turns.turn());
  start();
  auto link = relay->wait_link(0);
  ASSERT_TRUE(link);
  link->deliver_text(kPhoneBackOnline);
  // Four tasks take every place; each one after them is refused for that.
  constexpr std::uint64_t kLast = 71;
  const auto deliver_from = [&](FakeLink& to, std::uint64_t first) {
    for (std::uint64_t n = first; n <= kLast; ++n)
      to.deliver_text(phone_frame(n, 0, protocol::TaskCreate{"t-" + std::to_string(n), "go"}));
  };
  deliver_from(*link, 2);
  ASSERT_TRUE(turns.wait_started(4));
  ASSERT_TRUE(link->wait_sent([&](auto&) { return link->reads_taken() == kLast; }))
      << link->reads_taken() << " read, " << link->closed();
  EXPECT_EQ(device().last_incoming_sequence, 1u);
  EXPECT_FALSE(link->closed());

  const auto refusals = [&](const std::vector<std::shared_ptr<FakeLink>>& links) {
    std::map<std::string, int> out;
    std::set<std::uint64_t> seen;
    for (const auto& l : links)
      for (const auto& e : events_sent(*l)) {
        const auto* f = std::get_if<protocol::TaskFailed>(&e.payload.value);
        if (f != nullptr && f->task_id.starts_with("t-")) ++out[f->task_id + " " + f->error_code];
      }
    return out;
  };
  // The relay takes frames again: the requests held are counted with their replies, then the
  // connection is left for the ones passed over.
  for (std::uint64_t next = 1; !link->closed(); ++next) {
    const auto in_flight = [&](auto&) {
      const auto sent = frames_sent(*link);
      return link->closed() || (!sent.empty() && sent.back() == next);
    };
    ASSERT_TRUE(link->wait_sent(in_flight)) << "frame " << next;
    link->deliver_text(accepted(next));
  }
  EXPECT_EQ(device().last_incoming_sequence, 1 + tenvora_remote_transport::kAckWindow);

  advance(options->timing.pause_unit);
  auto again = relay->wait_link(1);
  ASSERT_TRUE(again);
  deliver_from(*again, 2);
  std::map<std::string, int> once;
  for (std::uint64_t n = 6; n <= kLast; ++n) once["t-" + std::to_string(n) + " desktop_busy"] = 1;
  const auto drained = [&] {
    const auto d = device();
    return d.pending.empty() && d.last_incoming_sequence == kLast;
  };
  for (std::uint64_t next = device().pending.front().sequence; !drained(); ++next) {
    ASSERT_TRUE(again->wait_sent([&](auto&) {
      const auto sent = frames_sent(*again);
      return drained() || (!sent.empty() && sent.back() == next);
    }));
    if (!drained()) again->deliver_text(accepted(next));
  }
  EXPECT_EQ(refusals({link, again}), once);
  EXPECT_EQ(relay->attempts(), 2u);
}

// The types of the desktop's pending frames, in sequence order, opened as the phone would.
std::vector<std::string> pending_types(WorkerFixture& f) {
  std::vector<std::string> types;
  for (const auto& pending : f.device().pending) {
    auto frame = protocol::RelayFrame::decode(pending.raw);
    const auto* c = frame ? std::get_if<protocol::RelayFrame::Ciphertext>(&frame->value) : nullptr;
    auto event = c ? phone_open(f.phone, make_desktop(), c->frame) : tenvora::fail("not a frame");
    types.emplace_back(event ? event->payload.event_type() : "?");
  }
  return types;
}

// A turn on a scripted agent server session, which it opens at once.
tenvora_remote_transport::SidecarTurn scripted_turn(
    WorkerFixture& f, std::shared_ptr<bridge_test::FakeSidecar> sidecar) {
  return [&f, sidecar](tenvora_remote_transport::SidecarTask task,
                       tenvora_remote_transport::LocalTaskReceiver commands,
                       tenvora_remote_transport::RouteWake wake) {
    tenvora_remote_transport::SessionBridgeOptions bridge;
    bridge.core = f.core;
    bridge.timing = f.options->timing;
    bridge.open = [sidecar](const tenvora_remote::SidecarConfig&, const std::string&)
        -> boost::asio::awaitable<
            tenvora::Result<std::unique_ptr<tenvora_remote_transport::SidecarSession>>> {
      co_return sidecar->session();
    };
    return tenvora_remote_transport::run_sidecar_task_inner(
        std::make_shared<const tenvora_remote_transport::SessionBridgeOptions>(std::move(bridge)),
        std::move(task), std::move(commands), std::move(wake));
  };
}

// The phone asks for the conversation list, whose answer a job prepares slowly, then creates a
// conversation, whose turn streams at once or fails at once. The create's replies wait to be
// counted with its frame behind the list request, and whatever the task sends waits for that
// count: the phone hears "conversation.created", then "device.busy", then the task.
TEST_F(WorkerFixture, ATaskSendsNothingBeforeTheRepliesThatAnnounceIt) {
  auto sidecar = std::make_shared<bridge_test::FakeSidecar>();
  sidecar->say(R"({"type":"ready"})");
  sidecar->say(R"({"type":"tool_started","data":{"name":"read_file"}})");
  const auto failing =
      [](tenvora_remote_transport::SidecarTask, tenvora_remote_transport::LocalTaskReceiver,
         tenvora_remote_transport::RouteWake) -> boost::asio::awaitable<tenvora::Result<void>> {
    co_return tenvora::fail("local sidecar closed");
  };
  const struct {
    const char* what;
    tenvora_remote_transport::SidecarTurn turn;
    const char* first_sent;
  } cases[] = {
      {"a turn that streams at once", scripted_turn(*this, sidecar), "tool.started"},
      {"a turn that fails at once", failing, "task.failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset_for_case();
    live_jobs = std::make_shared<tenvora_remote_transport::LiveJobs>();
    phone_has_spoken();
    auto late = std::make_shared<std::vector<tenvora_remote_transport::AnswerTicket>>();
    auto lists_later = std::make_shared<std::mutex>();
    router =
        [tasks = tenvora_remote_transport::event_router(c.turn), late, lists_later](
            tenvora_remote_transport::RouteContext& context,
            const protocol::RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
      if (std::holds_alternative<protocol::ConversationListRequest>(event.payload.value)) {
        std::lock_guard lock(*lists_later);
        late->push_back(context.answer_later());
        co_return tenvora::Result<void>();
      }
      auto routing = tasks(context, event);
      co_return co_await std::move(routing);
    };
    start();
    auto link = relay->wait_link(0);
    ASSERT_TRUE(link);
    link->deliver_text(kPhoneBackOnline);
    const auto t0 = clock->now();
    link->deliver_text(phone_frame(2, 0, protocol::ConversationListRequest{"l-1", ""}));
    link->deliver_text(phone_frame(3, 0, protocol::ConversationCreate{"r-1", "t-1", "hello"}));
    // The task waits for the count as senders wait for room.
    ASSERT_TRUE(
        clock->wait_for_deadline(t0 + options->timing.reliable_retry, std::chrono::seconds(5)))
        << "the task did not wait for its request's count: "
        << testing::PrintToString(pending_types(*this));
    EXPECT_EQ(device().last_incoming_sequence, 1u);
    EXPECT_TRUE(pending_types(*this).empty());

    fw::Runtime runtime(1, 1);
    std::unique_lock lock(*lists_later);
    ASSERT_EQ(late->size(), 1u);
    auto handing = late->at(0)(tenvora_remote_transport::LateAnswer{
        protocol::ConversationListFailed{"l-1", "conversation_list_unavailable"},
        protocol::ConversationListFailed{"l-1", "conversation_list_unavailable"}});
    lock.unlock();
    auto handed =
        boost::asio::co_spawn(runtime.executor(), std::move(handing), boost::asio::use_future);
    ASSERT_TRUE(link->wait_sent([&](auto&) { return pending_types(*this).size() >= 4; }))
        << testing::PrintToString(pending_types(*this));
    EXPECT_EQ(handed.get(), tenvora_remote_transport::Answered::Answer);
    auto types = pending_types(*this);
    types.resize(4);
    EXPECT_EQ(types, (std::vector<std::string>{"conversation.list.failed", "conversation.created",
                                               "device.busy", c.first_sent}));
    EXPECT_EQ(device().last_incoming_sequence, 3u);
  }
  sidecar->end();
}

}  // namespace
}  // namespace transport_test
