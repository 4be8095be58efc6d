#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "paired_core.hpp"
#include "phone_side.hpp"
#include "support/servers.hpp"
#include "support/test_app.hpp"
#include "switchable_memory_store.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/secrets/memory_secret_store.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote/service/remote_events.hpp"
#include "tenvora_remote_transport/conversations/conversation_list_watcher.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"
#include "tenvora_remote_transport/router/event_router.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
namespace protocol = tenvora_remote::protocol;
using namespace tenvora_remote;
using namespace tenvora_remote_transport;
using namespace protocol_test;
using namespace std::chrono_literals;

std::string reply(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

// {"sessions":[…]} of `count` sessions "conv-<i>" titled "<title> <i>".
std::string sessions(std::size_t count, const std::string& title = "Title") {
  json::array list;
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(json::object{{"session_id", "conv-" + std::to_string(i)},
                                {"title", title + " " + std::to_string(i)},
                                {"liveness", i == 0 ? "working" : "idle"},
                                {"updated_at", "2026-12-01T10:00:00.000+01:00"}});
  return json::serialize(json::object{{"sessions", std::move(list)}});
}

// The local agent server played by the test: every request is answered with the current reply.
class SessionsServer {
 public:
  SessionsServer()
      : server_({}, [this](net_test::Conn conn) -> asio::awaitable<void> {
          auto head = co_await conn.read_head();
          if (head.empty()) co_return;
          std::string bytes;
          {
            std::lock_guard lock(mutex_);
            heads_.push_back(head);
            bytes = reply_;
          }
          co_await conn.write(bytes);
          conn.close();
        }) {}

  void answer(std::string bytes) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(bytes);
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return heads_.size();
  }
  SidecarConfig config() const {
    return SidecarConfig{server_.origin("ws"), std::string(64, 'a'), "Studio Desktop", "macos",
                         "0.1.15"};
  }

 private:
  mutable std::mutex mutex_;
  std::string reply_ = reply("200 OK", sessions(3));
  std::vector<std::string> heads_;
  net_test::LoopbackServer server_;
};

using MemoryStore = transport_test::SwitchableMemoryStore;

// One paired, connected phone on a real core whose agent server is the test's and whose time
// moves only when the test says so. List watchers are started here or by the router.
class ListBench {
 public:
  ListBench() {
    core = transport_test::paired_core(store, phone, route, agent.config(), app, clock);
    timing.clock = clock;
    set_connected(true);
  }

  // Every watcher of the route ends (the phone goes away) before the runtime does, so none is
  // left parked on the clock.
  ~ListBench() {
    set_connected(false);
    const bool ended = remote_test::eventually([&] {
      clock->advance(timing.list_watch_period);
      for (const auto& handle : handles_)
        if (!handle.ended()) return false;
      return conversation_list_watchers()->watched(ListWatchKey{route, session}) == std::nullopt;
    });
    EXPECT_TRUE(ended) << "a list watcher did not end";
  }

  void set_connected(bool connected) {
    EXPECT_TRUE(app.run(core->set_connected(route, connected)));
  }

  fw::JoinHandle start(const std::string& request_id, const std::string& on_session = "phone") {
    ListWatcher watcher{core,       registry,
                        timing,     ListWatchKey{route, on_session},
                        request_id, RouteWake::of_route(wakes, route)};
    auto handle = spawn_conversation_list_watcher(app.runtime().executor(), std::move(watcher));
    handles_.push_back(handle);
    return handle;
  }

  // One period passes once the watchers sleep; then waits until they sleep again, their cycle
  // done.
  void cycle(std::size_t sleepers = 1) {
    ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
    clock->advance(timing.list_watch_period);
    ASSERT_TRUE(clock->wait_for_sleepers(sleepers));
  }

  // One phone event through the application's router, as the route's worker hands it over.
  tenvora::Result<void> dispatch(protocol::EventPayload payload) {
    auto strand = asio::make_strand(app.runtime().executor());
    auto done = asio::co_spawn(strand, route_event(event_with(phone.key_id, payload, session)),
                               asio::use_future);
    return done.get();
  }

  // The same, then waits until the answer is queued: the router leaves the agent server's
  // reads to a job and does not wait for them.
  tenvora::Result<void> dispatch_answered(protocol::EventPayload payload) {
    const auto before = sent().size();
    auto routed = dispatch(std::move(payload));
    if (routed) {
      EXPECT_TRUE(remote_test::eventually([&] { return sent().size() > before; }));
    }
    return routed;
  }

  // The desktop events queued for the phone so far, released ones included, opened as the
  // phone would.
  std::vector<protocol::RemoteEvent> sent() {
    auto device = core->device(route);
    if (device) {
      for (const auto& pending : device->pending) {
        auto frame = protocol::RelayFrame::decode(pending.raw);
        if (!frame) continue;
        const auto* c = std::get_if<protocol::RelayFrame::Ciphertext>(&frame->value);
        if (c == nullptr) continue;
        auto opened = phone_open(phone, make_desktop(), c->frame);
        if (opened) queued_.emplace(pending.sequence, std::move(*opened));
      }
    }
    std::vector<protocol::RemoteEvent> events;
    for (const auto& [sequence, event] : queued_) events.push_back(event);
    return events;
  }

  // The relay accepts every frame waiting in the window.
  void accept_all() {
    (void)sent();
    auto device = core->device(route);
    ASSERT_TRUE(device);
    for (const auto& frame : device->pending)
      ASSERT_TRUE(app.run(accept_outgoing(*core, route, frame.sequence)));
  }

  std::vector<protocol::ConversationListSnapshot> snapshots() {
    std::vector<protocol::ConversationListSnapshot> out;
    for (const auto& event : sent()) {
      if (const auto* p = std::get_if<protocol::ConversationListSnapshot>(&event.payload.value))
        out.push_back(*p);
    }
    return out;
  }

  remote_test::TestApp app;
  SessionsServer agent;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  TestPhone phone = make_phone();
  std::string route = route_id();
  // Unique per test: the router's watchers live in the process-wide registry.
  std::string session = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  std::shared_ptr<RemoteCore> core;
  TransportTiming timing;
  std::shared_ptr<ConversationListWatchers> registry = std::make_shared<ConversationListWatchers>();
  std::shared_ptr<WakeRegistry> wakes = std::make_shared<WakeRegistry>();
  // The route's table of live jobs, kept from one dispatch to the next as by the worker.
  LocalTasks local_tasks;
  LiveJobs live_jobs;

 private:
  asio::awaitable<tenvora::Result<void>> route_event(protocol::RemoteEvent event) {
    auto marked = std::make_shared<bool>(false);
    RouteContext context{core,
                         route,
                         RouteWake::of_worker(marked),
                         RouteWake::of_route(wakes, route),
                         local_tasks,
                         live_jobs,
                         timing};
    const TurnSource no_turns = [](const RouteContext&) -> SidecarTurn { return {}; };
    auto routing = dispatch_event(context, no_turns, event);
    auto routed = co_await std::move(routing);
    co_return routed;
  }

  std::vector<fw::JoinHandle> handles_;
  std::map<std::uint64_t, protocol::RemoteEvent> queued_;
};

std::vector<std::string> ids_of(const std::string& items_json) {
  std::vector<std::string> ids;
  const auto items = json::parse(items_json);
  for (const auto& entry : items.as_array())
    ids.emplace_back(entry.at("conversation_id").as_string());
  return ids;
}

std::vector<std::string> conv_ids(std::size_t from, std::size_t to) {
  std::vector<std::string> ids;
  for (std::size_t i = from; i < to; ++i) ids.push_back("conv-" + std::to_string(i));
  return ids;
}

TEST(ConversationListWatcher, PushesTheFirstPageAfterOnePeriodThenOnlyWhenItChanges) {
  ListBench bench;
  const auto started_ms = bench.core->now_millis();
  bench.start("req-1");
  ASSERT_TRUE(bench.clock->wait_for_sleepers(1));
  EXPECT_EQ(bench.agent.requests(), 0u) << "read before the first period";

  bench.cycle();
  auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].request_id, "req-1");
  EXPECT_EQ(pushes[0].requested_cursor, "");
  EXPECT_EQ(pushes[0].revision, started_ms + 2000);
  EXPECT_EQ(ids_of(pushes[0].conversations_json), conv_ids(0, 3));
  EXPECT_FALSE(pushes[0].has_more);

  bench.cycle();
  bench.cycle();
  EXPECT_EQ(bench.agent.requests(), 3u);
  EXPECT_EQ(bench.snapshots().size(), 1u) << "an unchanged list was pushed again";

  bench.accept_all();
  bench.agent.answer(reply("200 OK", sessions(3, "Renamed")));
  bench.cycle();
  pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_EQ(pushes[1].request_id, "req-1");
  EXPECT_EQ(pushes[1].requested_cursor, "");
  EXPECT_EQ(pushes[1].revision, started_ms + 8000);
  EXPECT_NE(pushes[1].conversations_json.find("Renamed 1"), std::string::npos);
  EXPECT_EQ(bench.registry->watched(ListWatchKey{bench.route, "phone"}), "req-1");
}

TEST(ConversationListWatcher, SidecarFailuresSendNothingAndPushesResumeAfterThem) {
  ListBench bench;
  bench.agent.answer(reply("503 Service Unavailable", R"({"error":"starting"})"));
  bench.start("req-1");
  bench.cycle();
  bench.agent.answer(reply("200 OK", R"({"no_sessions":true})"));
  bench.cycle();
  EXPECT_EQ(bench.agent.requests(), 2u);
  EXPECT_TRUE(bench.sent().empty());

  bench.agent.answer(reply("200 OK", sessions(31)));
  bench.cycle();
  const auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(ids_of(pushes[0].conversations_json), conv_ids(0, 30));
  EXPECT_TRUE(pushes[0].has_more);
  EXPECT_EQ(pushes[0].older_cursor, "30");
  EXPECT_EQ(bench.sent().size(), 1u) << "the watcher reported a failure to the phone";
}

TEST(ConversationListWatcher, EndsWhenReplacedOrDisconnectedAndRemovesOnlyItsOwnEntry) {
  struct Case {
    const char* name;
    std::function<void(ListBench&)> after_start;
    std::optional<std::string> entry_left;
  };
  const std::vector<Case> cases = {
      {"replaced by a newer request",
       [](ListBench& b) {
         ASSERT_TRUE(b.registry->record(ListWatchKey{b.route, "phone"}, "req-2"));
       },
       "req-2"},
      {"phone disconnected", [](ListBench& b) { b.set_connected(false); }, std::nullopt},
  };
  for (const auto& c : cases) {
    ListBench bench;
    const ListWatchKey other{bench.route, "other-session"};
    ASSERT_TRUE(bench.registry->record(other, "req-9"));
    const auto handle = bench.start("req-1");
    ASSERT_TRUE(bench.clock->wait_for_sleepers(1)) << c.name;
    c.after_start(bench);
    bench.clock->advance(bench.timing.list_watch_period);
    EXPECT_TRUE(remote_test::eventually([&] { return handle.ended(); })) << c.name;
    EXPECT_EQ(bench.registry->watched(ListWatchKey{bench.route, "phone"}), c.entry_left) << c.name;
    EXPECT_EQ(bench.registry->watched(other), "req-9") << c.name;
    EXPECT_TRUE(bench.snapshots().empty()) << c.name;
  }
}

// A push that cannot be queued for a moment (here: the state file cannot be saved) is tried again
// at the next period, by the same watcher.
TEST(ConversationListWatcher, APushThatFailedIsTriedAgainAtTheNextPeriod) {
  ListBench bench;
  const auto handle = bench.start("req-1");
  bench.store->failing = true;
  bench.cycle();
  EXPECT_TRUE(bench.snapshots().empty());
  EXPECT_FALSE(handle.ended());
  EXPECT_EQ(bench.registry->watched(ListWatchKey{bench.route, "phone"}), "req-1");

  bench.store->failing = false;
  bench.cycle();
  const auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].request_id, "req-1");
  EXPECT_EQ(ids_of(pushes[0].conversations_json), conv_ids(0, 3));
  bench.cycle();
  EXPECT_EQ(bench.snapshots().size(), 1u);
}

// On a link slower than the list changes, the watcher keeps one page in the window: the pages
// read while it waits are never queued, and the newest goes once the last one has left.
TEST(ConversationListWatcher, KeepsOnePageInTheWindowAndSendsTheNewestOnceItLeft) {
  ListBench bench;
  bench.start("req-1");
  bench.cycle();
  ASSERT_EQ(bench.snapshots().size(), 1u);
  for (const char* name : {"Renamed", "Again", "Newest"}) {
    bench.agent.answer(reply("200 OK", sessions(3, name)));
    bench.cycle();
  }
  EXPECT_EQ(bench.snapshots().size(), 1u);

  bench.accept_all();
  bench.cycle();
  const auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 2u);
  EXPECT_NE(pushes[1].conversations_json.find("Newest 1"), std::string::npos);
}

// A newer request, or the same request id asked again, replaces the older watcher.
TEST(ConversationListWatcher, OfTwoRequestsOnOneSessionOnlyTheNewerGoesOnPushing) {
  for (const char* again : {"req-2", "req-1"}) {
    ListBench bench;
    const auto first = bench.start("req-1");
    const auto second = bench.start(again);
    ASSERT_TRUE(bench.clock->wait_for_sleepers(2)) << again;
    bench.clock->advance(bench.timing.list_watch_period);
    ASSERT_TRUE(remote_test::eventually([&] { return first.ended(); })) << again;
    ASSERT_TRUE(bench.clock->wait_for_sleepers(1)) << again;
    EXPECT_FALSE(second.ended()) << again;
    bench.accept_all();
    bench.agent.answer(reply("200 OK", sessions(2)));
    bench.cycle();

    const auto pushes = bench.snapshots();
    ASSERT_EQ(pushes.size(), 2u) << again;
    EXPECT_EQ(pushes[0].request_id, again);
    EXPECT_EQ(pushes[1].request_id, again);
    EXPECT_EQ(bench.registry->watched(ListWatchKey{bench.route, "phone"}), again);
  }
}

// The phone's request through the router, against 75 sessions.
TEST(ConversationListRequest, AnswersEachCursorWithItsPageOrTheFixedFailure) {
  struct Case {
    std::string cursor;
    std::optional<std::pair<std::size_t, std::size_t>> window;  // none: failed
    std::string older_cursor;
  };
  const std::vector<Case> cases = {
      {"", std::pair<std::size_t, std::size_t>{0, 30}, "30"},
      {"30", std::pair<std::size_t, std::size_t>{30, 60}, "60"},
      {"60", std::pair<std::size_t, std::size_t>{60, 75}, ""},
      {"75", std::pair<std::size_t, std::size_t>{75, 75}, ""},
      {"76", std::nullopt, ""},
      {std::string(20, '9'), std::nullopt, ""},
  };
  ListBench bench;
  bench.agent.answer(reply("200 OK", sessions(75)));
  for (const auto& c : cases) {
    const auto before = bench.sent().size();
    ASSERT_TRUE(
        bench.dispatch_answered(protocol::ConversationListRequest{"req-" + c.cursor, c.cursor}))
        << c.cursor;
    const auto events = bench.sent();
    ASSERT_EQ(events.size(), before + 1) << c.cursor;
    const auto& answer = events.back();
    EXPECT_EQ(answer.session_id, bench.session);
    if (!c.window) {
      const auto* failed = std::get_if<protocol::ConversationListFailed>(&answer.payload.value);
      ASSERT_NE(failed, nullptr) << c.cursor;
      EXPECT_EQ(*failed, (protocol::ConversationListFailed{"req-" + c.cursor,
                                                           "conversation_list_unavailable"}));
      continue;
    }
    const auto* page = std::get_if<protocol::ConversationListSnapshot>(&answer.payload.value);
    ASSERT_NE(page, nullptr) << c.cursor;
    EXPECT_EQ(page->request_id, "req-" + c.cursor);
    EXPECT_EQ(page->revision, bench.core->now_millis());
    EXPECT_EQ(ids_of(page->conversations_json), conv_ids(c.window->first, c.window->second))
        << c.cursor;
    EXPECT_EQ(page->has_more, !c.older_cursor.empty()) << c.cursor;
    EXPECT_EQ(page->older_cursor, c.older_cursor) << c.cursor;
    EXPECT_EQ(page->requested_cursor, c.cursor);
  }
  // Only the first-page request follows the list.
  EXPECT_EQ(conversation_list_watchers()->watched(ListWatchKey{bench.route, bench.session}),
            "req-");
}

// The phone asks for the first page again under the same request id: one watcher follows it.
TEST(ConversationListRequest, TheSameFirstPageRequestTwiceLeavesOneWatcher) {
  ListBench bench;
  const protocol::ConversationListRequest request{"req-1", ""};
  ASSERT_TRUE(bench.dispatch_answered(request));
  ASSERT_TRUE(bench.dispatch_answered(request));
  ASSERT_EQ(bench.snapshots().size(), 2u);
  ASSERT_TRUE(bench.clock->wait_for_sleepers(2));
  bench.clock->advance(bench.timing.list_watch_period);
  // The older watcher ends at that cycle; the newer pushes the page once.
  ASSERT_TRUE(remote_test::eventually([&] {
    return bench.clock->sleepers() == 1 && bench.snapshots().size() == 3;
  })) << "sleepers "
      << bench.clock->sleepers() << " pushes " << bench.snapshots().size();
  bench.accept_all();
  bench.agent.answer(reply("200 OK", sessions(2)));
  bench.cycle();
  const auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 4u);
  EXPECT_EQ(pushes[3].request_id, "req-1");
  EXPECT_EQ(ids_of(pushes[3].conversations_json), conv_ids(0, 2));
  EXPECT_EQ(conversation_list_watchers()->watched(ListWatchKey{bench.route, bench.session}),
            "req-1");
}

TEST(ConversationListRequest, AFirstPageThatFailedStillStartsTheWatcherWhichPushesOnceItReads) {
  ListBench bench;
  bench.agent.answer(reply("500 Internal Server Error", "{}"));
  ASSERT_TRUE(bench.dispatch_answered(protocol::ConversationListRequest{"req-1", ""}));
  ASSERT_EQ(bench.sent().size(), 1u);
  EXPECT_TRUE(
      std::holds_alternative<protocol::ConversationListFailed>(bench.sent()[0].payload.value));
  EXPECT_EQ(conversation_list_watchers()->watched(ListWatchKey{bench.route, bench.session}),
            "req-1");

  bench.agent.answer(reply("200 OK", sessions(4)));
  bench.cycle();
  const auto pushes = bench.snapshots();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].request_id, "req-1");
  EXPECT_EQ(pushes[0].requested_cursor, "");
  EXPECT_EQ(ids_of(pushes[0].conversations_json), conv_ids(0, 4));
  EXPECT_EQ(bench.sent().back().session_id, bench.session);
}

// An answer that cannot be queued yet (remote.json cannot be saved) holds back neither the
// route nor the phone's later events: its job tries again, and its watcher follows the list once
// the answer is queued.
TEST(ConversationListRequest, AnAnswerThatCannotBeQueuedIsTriedAgainThenFollowed) {
  ListBench bench;
  bench.store->failing = true;
  ASSERT_TRUE(bench.dispatch(protocol::ConversationListRequest{"req-1", ""}));
  ASSERT_TRUE(bench.clock->wait_for_sleepers(1));
  EXPECT_TRUE(bench.sent().empty());
  bench.store->failing = false;
  bench.clock->advance(bench.timing.reliable_retry);
  ASSERT_TRUE(remote_test::eventually([&] { return bench.snapshots().size() == 1; }));
  EXPECT_EQ(bench.snapshots()[0].request_id, "req-1");
  EXPECT_EQ(conversation_list_watchers()->watched(ListWatchKey{bench.route, bench.session}),
            "req-1");
}

// One body answers both reads of an open: the sessions list and the conversation's messages.
std::string openable(const std::string& conversation_id) {
  return reply("200 OK", json::serialize(json::object{
                             {"sessions", json::array{json::object{{"session_id", conversation_id},
                                                                   {"title", "Open me"},
                                                                   {"liveness", "idle"}}}},
                             {"messages", json::array{}}}));
}

// A task id and an open request's id share the route's table: an open takes the place of an
// older watcher only, and leaves a task or continuation under its id in place.
TEST(ConversationJobKeys, AnOpenReplacesOnlyAWatcherUnderItsId) {
  struct Case {
    JobKind held;
    bool replaced;
  };
  const std::vector<Case> cases = {
      {JobKind::RemoteTask, false},
      {JobKind::Continuation, false},
      {JobKind::SnapshotWatcher, true},
  };
  for (const auto& c : cases) {
    const int kind = static_cast<int>(c.held);
    ListBench bench;
    bench.agent.answer(openable("conv-0"));
    const LocalTaskKey key{bench.session, "job-1"};
    auto [handle, commands] = make_job_channel();
    bench.local_tasks.emplace(key, LocalJob{c.held, std::move(handle)});

    ASSERT_TRUE(bench.dispatch_answered(protocol::ConversationOpen{"job-1", "conv-0", ""})) << kind;
    // The page is answered either way.
    const auto sent = bench.sent();
    ASSERT_EQ(sent.size(), 1u) << kind;
    const auto* page = std::get_if<protocol::ConversationSnapshot>(&sent[0].payload.value);
    ASSERT_NE(page, nullptr) << kind;
    EXPECT_EQ(page->request_id, "job-1");

    const auto entry = bench.local_tasks.find(key);
    ASSERT_NE(entry, bench.local_tasks.end()) << kind;
    EXPECT_EQ(entry->second.kind, c.held) << kind;
    // A replaced job's channel has no sender left; a kept one still reaches its job.
    EXPECT_EQ(commands.try_receive().error_kind(),
              c.replaced ? tenvora::ErrorKind::Closed : tenvora::ErrorKind::Busy)
        << kind;
    if (!c.replaced) {
      ASSERT_TRUE(entry->second.handle.try_send(LocalCommand{LocalCommand::Interrupt{}})) << kind;
      EXPECT_TRUE(commands.try_receive()) << kind;
      EXPECT_EQ(bench.clock->sleepers(), 0u) << kind << ": a watcher started";
      continue;
    }
    // The new watcher follows the conversation until the phone goes away.
    ASSERT_TRUE(bench.clock->wait_for_sleepers(1)) << kind;
    bench.set_connected(false);
    bench.clock->advance(bench.timing.snapshot_watch_period);
    EXPECT_TRUE(remote_test::eventually([&] { return entry->second.handle.closed(); })) << kind;
  }
}

// A continuation under the id of an open conversation's watcher is told it cannot be, and
// neither writes a record nor disturbs the watcher.
TEST(ConversationJobKeys, AContinuationUnderAWatchersIdIsRefused) {
  ListBench bench;
  const LocalTaskKey key{bench.session, "job-1"};
  auto [handle, commands] = make_job_channel();
  bench.local_tasks.emplace(key, LocalJob{JobKind::SnapshotWatcher, std::move(handle)});

  ASSERT_TRUE(bench.dispatch(protocol::ConversationContinue{"conv-0", "job-1", "Go on"}));
  const auto sent = bench.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, protocol::EventPayload(protocol::TaskFailed{
                                 "job-1", "conversation_continue_failed",
                                 "The desktop conversation could not be continued."}));
  auto state = bench.core->lock_state();
  ASSERT_TRUE(state);
  EXPECT_TRUE((*state)->persisted.tasks.empty());
  ASSERT_EQ(bench.local_tasks.size(), 1u);
  EXPECT_EQ(bench.local_tasks.at(key).kind, JobKind::SnapshotWatcher);
  EXPECT_EQ(commands.try_receive().error_kind(), tenvora::ErrorKind::Busy);
  EXPECT_EQ(bench.agent.requests(), 0u) << "the text was delivered";
}

}  // namespace
