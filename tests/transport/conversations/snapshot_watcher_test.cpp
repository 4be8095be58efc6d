#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <future>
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
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"
#include "tenvora_remote_transport/link/pending_frames.hpp"

namespace {

namespace asio = boost::asio;
namespace json = boost::json;
namespace protocol = tenvora_remote::protocol;
using namespace tenvora_remote;
using namespace tenvora_remote_transport;
using namespace protocol_test;

const std::string kConversation = "conv_w";

std::string reply(std::string_view body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

// {"messages":[…]} of `count` alternating messages "m <i>".
std::string messages(std::size_t count) {
  json::array list;
  for (std::size_t i = 0; i < count; ++i)
    list.push_back(json::object{{"role", i % 2 ? "assistant" : "user"},
                                {"content", "m " + std::to_string(i)}});
  return json::serialize(json::object{{"messages", std::move(list)}});
}

// The local agent server played by the test: the conversation listed idle, its current
// messages, and no pending prompt.
class ConversationServer {
 public:
  ConversationServer()
      : server_({}, [this](net_test::Conn conn) -> asio::awaitable<void> {
          auto head = co_await conn.read_head();
          if (head.empty()) co_return;
          const std::string path = head.substr(4, head.find(' ', 4) - 4);
          std::string body;
          {
            std::lock_guard lock(mutex_);
            if (failing_ && path.starts_with("/v1/sessions/conv_w/messages")) {
              co_await conn.write(
                  "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: "
                  "close\r\n\r\n");
              conn.close();
              co_return;
            }
            if (path == "/v1/sessions")
              body = R"({"sessions":[{"session_id":"conv_w","liveness":"idle"}]})";
            else if (path.starts_with("/v1/sessions/conv_w/messages"))
              body = messages_;
            else
              body = R"({"items":[]})";
          }
          co_await conn.write(reply(body));
          conn.close();
        }) {}

  void show(std::size_t count) {
    std::lock_guard lock(mutex_);
    messages_ = messages(count);
  }
  // Every read of the messages fails (not as a conversation gone), until told otherwise.
  void fail(bool failing) {
    std::lock_guard lock(mutex_);
    failing_ = failing;
  }
  SidecarConfig config() const {
    return SidecarConfig{server_.origin("ws"), std::string(64, 'a'), "Studio Desktop", "macos",
                         "0.1.15"};
  }

 private:
  std::mutex mutex_;
  std::string messages_ = messages(1);
  bool failing_ = false;
  net_test::LoopbackServer server_;
};

using MemoryStore = transport_test::SwitchableMemoryStore;

// One snapshot watcher of a paired, connected phone on a real core whose agent server is the
// test's and whose time moves only when the test says so.
class WatcherBench {
 public:
  WatcherBench() {
    core = transport_test::paired_core(store, phone, route, agent.config(), app, clock);
    timing.clock = clock;
    EXPECT_TRUE(app.run(core->set_connected(route, true)));

    auto recorded = registry.record(key, kConversation, "open-1");
    EXPECT_TRUE(recorded);
    watch = *recorded;
    auto channel = make_job_channel();
    commands = std::move(channel.first);
    SnapshotWatcher watcher{core,
                            timing,
                            route,
                            key.second,
                            "open-1",
                            kConversation,
                            std::move(channel.second),
                            RouteWake::of_route(wakes, route),
                            {},
                            &registry};
    ended = asio::co_spawn(app.runtime().executor(),
                           snapshot_watcher_task(std::move(watcher), watch), asio::use_future);
  }

  // Its channel closes, as when its worker ends: the watcher goes at once.
  ~WatcherBench() {
    commands = {};
    EXPECT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  }

  // One period passes once the watcher sleeps; then waits until it sleeps again, its cycle done.
  void cycle() {
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    clock->advance(timing.snapshot_watch_period);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
  }

  // The pages queued for the phone so far, released ones included, opened as the phone would.
  std::vector<protocol::ConversationSnapshot> snapshots() {
    note_queued();
    std::vector<protocol::ConversationSnapshot> out;
    for (const auto& [sequence, page] : queued_) out.push_back(page);
    return out;
  }

  // The pages still waiting in the window.
  std::size_t waiting() {
    note_queued();
    auto device = core->device(route);
    return device ? std::count_if(device->pending.begin(), device->pending.end(),
                                  [&](const auto& f) { return queued_.contains(f.sequence); })
                  : 0;
  }

  // The relay accepts every frame waiting.
  void accept_all() {
    note_queued();
    auto device = core->device(route);
    ASSERT_TRUE(device);
    for (const auto& frame : device->pending)
      ASSERT_TRUE(app.run(accept_outgoing(*core, route, frame.sequence)));
  }

  remote_test::TestApp app;
  ConversationServer agent;
  std::shared_ptr<fw::ManualClock> clock = std::make_shared<fw::ManualClock>();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  TestPhone phone = make_phone();
  std::string route = route_id();
  ConversationWatchers::Key key{route, "phone"};
  ConversationWatchers registry;
  ConversationWatchers::Watch watch;
  std::shared_ptr<RemoteCore> core;
  TransportTiming timing;
  std::shared_ptr<WakeRegistry> wakes = std::make_shared<WakeRegistry>();
  LocalTaskHandle commands;
  std::future<void> ended;

 private:
  void note_queued() {
    auto device = core->device(route);
    if (!device) return;
    for (const auto& pending : device->pending) {
      auto frame = protocol::RelayFrame::decode(pending.raw);
      if (!frame) continue;
      const auto* c = std::get_if<protocol::RelayFrame::Ciphertext>(&frame->value);
      if (c == nullptr) continue;
      auto opened = phone_open(phone, make_desktop(), c->frame);
      if (!opened) continue;
      if (const auto* p = std::get_if<protocol::ConversationSnapshot>(&opened->payload.value))
        queued_.emplace(pending.sequence, *p);
    }
  }

  std::map<std::uint64_t, protocol::ConversationSnapshot> queued_;
};

std::size_t shown(const protocol::ConversationSnapshot& page) {
  return json::parse(page.messages_json).as_array().size();
}

// A page that could not be queued (remote.json could not be saved for a moment) is not taken as
// shown: the same watcher pushes it at a later cycle, and once.
TEST(SnapshotWatcher, APageThatCouldNotBeQueuedIsPushedAtALaterCycle) {
  WatcherBench bench;
  bench.cycle();
  auto pushed = bench.snapshots();
  ASSERT_EQ(pushed.size(), 1u);
  EXPECT_EQ(shown(pushed[0]), 1u);

  bench.store->failing = true;
  bench.agent.show(2);
  bench.cycle();
  bench.cycle();
  EXPECT_EQ(bench.snapshots().size(), 1u);
  EXPECT_TRUE(bench.registry.current(bench.key, bench.watch)) << "a failed push ended it";

  bench.store->failing = false;
  bench.accept_all();
  bench.cycle();
  pushed = bench.snapshots();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed[1].request_id, "open-1");
  EXPECT_EQ(shown(pushed[1]), 2u);
  bench.cycle();
  EXPECT_EQ(bench.snapshots().size(), 2u);
}

// On a link slower than the conversation changes, a watcher keeps one page in the window: the
// pages made while it waits are never queued, and the newest goes once the last one has left.
TEST(SnapshotWatcher, AWatcherKeepsOnePageInTheWindowAndSendsTheNewestOnceItLeft) {
  WatcherBench bench;
  bench.cycle();
  ASSERT_EQ(bench.snapshots().size(), 1u);
  for (std::size_t count = 2; count <= 4; ++count) {
    bench.agent.show(count);
    bench.cycle();
  }
  EXPECT_EQ(bench.snapshots().size(), 1u);
  EXPECT_EQ(bench.waiting(), 1u);

  bench.accept_all();
  bench.cycle();
  const auto pushed = bench.snapshots();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(shown(pushed[1]), 4u);
  EXPECT_EQ(bench.waiting(), 1u);
  // Nothing new: nothing more, even once the window is clear.
  bench.accept_all();
  bench.cycle();
  EXPECT_EQ(bench.snapshots().size(), 2u);
}

// A page that cannot be read any more ends the watcher once reads have failed for the limit in a
// row, quietly; failures shorter than that pass, the watcher carrying on.
TEST(SnapshotWatcher, APageUnreadableForTheLimitEndsTheWatcherQuietly) {
  WatcherBench bench;
  bench.cycle();
  ASSERT_EQ(bench.snapshots().size(), 1u);
  const auto limit = bench.timing.conversation_unreadable_limit;
  const auto period = bench.timing.snapshot_watch_period;
  const auto failing_cycles = [&](std::chrono::milliseconds span) {
    for (auto passed = std::chrono::milliseconds(0); passed < span; passed += period) bench.cycle();
  };

  bench.agent.fail(true);
  failing_cycles(limit - 2 * period);
  bench.agent.fail(false);
  bench.cycle();
  EXPECT_TRUE(bench.registry.current(bench.key, bench.watch)) << "a passing failure ended it";

  bench.agent.fail(true);
  failing_cycles(limit);
  ASSERT_TRUE(bench.clock->wait_for_sleepers(1));
  bench.clock->advance(period);
  EXPECT_EQ(bench.ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(bench.registry.current(bench.key, bench.watch));
  EXPECT_EQ(bench.snapshots().size(), 1u) << "the phone was told something";
}

// The desktop's own connection to the relay is made again, which marks the phone away for a
// moment: the watcher outlives that and pushes what changed meanwhile once the phone is back. The
// phone itself going away ends it.
TEST(SnapshotWatcher, APassingAbsenceOfThePhoneKeepsTheWatcher) {
  WatcherBench bench;
  bench.cycle();
  ASSERT_EQ(bench.snapshots().size(), 1u);
  bench.accept_all();
  bench.wakes->relinking(bench.route, true);
  ASSERT_TRUE(bench.app.run(bench.core->set_connected(bench.route, false)));
  bench.agent.show(2);
  bench.cycle();
  EXPECT_EQ(bench.snapshots().size(), 1u) << "pushed while the phone was away";
  bench.wakes->relinking(bench.route, false);
  ASSERT_TRUE(bench.app.run(bench.core->set_connected(bench.route, true)));
  bench.cycle();
  const auto pushed = bench.snapshots();
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(shown(pushed[1]), 2u);
  EXPECT_TRUE(bench.registry.current(bench.key, bench.watch));

  ASSERT_TRUE(bench.app.run(bench.core->set_connected(bench.route, false)));
  ASSERT_TRUE(bench.clock->wait_for_sleepers(1));
  bench.clock->advance(bench.timing.snapshot_watch_period);
  EXPECT_EQ(bench.ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(bench.registry.current(bench.key, bench.watch));
}

}  // namespace
