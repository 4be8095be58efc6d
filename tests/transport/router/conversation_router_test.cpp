#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <deque>
#include <mutex>
#include <thread>

#include "router_fixture.hpp"
#include "tenvora_remote_transport/link/recovery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/desktop_inbox.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"

namespace transport_test {
namespace {

using namespace std::chrono_literals;
using namespace tenvora_remote_transport;
using tenvora_remote::PersistedRemoteTask;
namespace protocol = tenvora_remote::protocol;
using Prompt = DesktopPendingInbox;

// The local agent server as a continued conversation sees it, played by the test: what it was
// given, and what it answers now.
struct SidecarScript {
  struct Delivery {
    std::string conversation_id;
    std::string delivery_id;
    std::string content;
  };
  mutable std::mutex mutex;
  tenvora::Result<std::string> delivery = std::string("started");
  tenvora::Result<SnapshotPage> page = SnapshotPage{ConversationPage{"[]", false, ""}, true};
  std::optional<Prompt> prompt;
  std::vector<protocol::ArtifactCreated> files;
  // What the next publications give, in turn, before `files`.
  std::deque<std::vector<protocol::ArtifactCreated>> publications;
  std::vector<Delivery> deliveries;
  std::vector<std::pair<std::string, std::string>> resolutions;
  // Offers dropped without their announcement queued, by artifact id.
  std::vector<std::string> forgotten;
  // Runs as each publication returns.
  std::function<void()> on_publish;
  // Each page read takes this long on `clock` (a slow agent server).
  std::chrono::milliseconds page_delay{0};
  // What an inbox resolution that the inbox admits answers, once it has taken `resolve_delay`.
  tenvora::Result<void> resolution;
  std::chrono::milliseconds resolve_delay{0};
  std::shared_ptr<fw::Clock> clock;
  int page_reads = 0;  // once something was delivered: the monitor's reads
  int reads_before_delivery = 0;
  int file_reads = 0;

  void set_page(std::string items, bool active) {
    std::lock_guard lock(mutex);
    page = SnapshotPage{ConversationPage{std::move(items), false, ""}, active};
  }
  template <typename F>
  auto with(F f) {
    std::lock_guard lock(mutex);
    return f(*this);
  }
};

boost::asio::awaitable<tenvora::Result<std::string>> deliver(std::shared_ptr<SidecarScript> sidecar,
                                                             std::string conversation_id,
                                                             std::string delivery_id,
                                                             std::string content) {
  std::lock_guard lock(sidecar->mutex);
  sidecar->deliveries.push_back({conversation_id, delivery_id, content});
  co_return sidecar->delivery;
}

boost::asio::awaitable<tenvora::Result<SnapshotPage>> read_page(
    std::shared_ptr<SidecarScript> sidecar) {
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(sidecar->mutex);
    ++(sidecar->deliveries.empty() ? sidecar->reads_before_delivery : sidecar->page_reads);
    delay = sidecar->page_delay;
  }
  if (delay.count() > 0) {
    auto sleeping = sidecar->clock->sleep_for(delay);
    co_await std::move(sleeping);
  }
  std::lock_guard lock(sidecar->mutex);
  co_return sidecar->page;
}

boost::asio::awaitable<tenvora::Result<std::optional<Prompt>>> read_prompt(
    std::shared_ptr<SidecarScript> sidecar) {
  std::lock_guard lock(sidecar->mutex);
  co_return sidecar->prompt;
}

boost::asio::awaitable<tenvora::Result<void>> resolve(std::shared_ptr<SidecarScript> sidecar,
                                                      std::string id, std::string resolution) {
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard lock(sidecar->mutex);
    sidecar->resolutions.emplace_back(id, resolution);
    delay = sidecar->resolve_delay;
  }
  if (delay.count() > 0) {
    auto sleeping = sidecar->clock->sleep_for(delay);
    co_await std::move(sleeping);
  }
  // What an inbox item takes.
  if (resolution.size() > kInboxResolutionMaxBytes || resolution.find('\0') != std::string::npos)
    co_return tenvora::fail("invalid local inbox resolution");
  std::lock_guard lock(sidecar->mutex);
  if (!sidecar->resolution) co_return sidecar->resolution;
  if (sidecar->prompt && sidecar->prompt->id() == id) sidecar->prompt.reset();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<ConversationPage>> read_list() {
  co_return ConversationPage{R"([{"conversation_id":"conv_1"}])", false, ""};
}

boost::asio::awaitable<std::vector<PublishedFile>> read_files(
    std::shared_ptr<SidecarScript> sidecar) {
  std::lock_guard lock(sidecar->mutex);
  ++sidecar->file_reads;
  std::vector<protocol::ArtifactCreated> files = sidecar->files;
  if (!sidecar->publications.empty()) {
    files = std::move(sidecar->publications.front());
    sidecar->publications.pop_front();
  }
  std::vector<PublishedFile> published;
  for (auto& file : files) {
    OfferHold hold([weak = std::weak_ptr(sidecar), id = file.artifact_id] {
      if (auto script = weak.lock()) {
        std::lock_guard relock(script->mutex);
        script->forgotten.push_back(id);
      }
    });
    published.emplace_back(std::move(file), std::move(hold));
  }
  if (sidecar->on_publish) sidecar->on_publish();
  co_return published;
}

ConversationSidecar sidecar_of(const std::shared_ptr<SidecarScript>& script) {
  ConversationSidecar sidecar;
  sidecar.deliver = [script](std::string c, std::string d, std::string text) {
    return deliver(script, std::move(c), std::move(d), std::move(text));
  };
  sidecar.snapshot = [script](std::string) { return read_page(script); };
  sidecar.pending = [script](std::string) { return read_prompt(script); };
  sidecar.resolve = [script](std::string id, std::string resolution) {
    return resolve(script, std::move(id), std::move(resolution));
  };
  sidecar.list = [] { return read_list(); };
  sidecar.artifacts = [script](const SidecarTask&) { return read_files(script); };
  return sidecar;
}

class Continuation : public RouterFixture {
 protected:
  Continuation() {
    // Events are stamped with the real time, and what expires must expire after it.
    clock = std::make_shared<fw::ManualClock>(std::chrono::system_clock::now());
    timing.clock = clock;
    sidecars = [script = script](const RouteContext&) { return sidecar_of(script); };
    script->clock = clock;
  }
  ~Continuation() override { end_monitors(); }

  // One tick of every monitor, once all of them wait for it; returns once they wait again.
  // A cycle of the monitors, on a link whose relay takes every frame at once.
  void tick(std::size_t monitors = 1) {
    accept_all();
    advance(timing.conversation_tick, monitors);
    ASSERT_TRUE(clock->wait_for_sleepers(monitors));
  }

  // Monitors end through a conversation that is gone, so none outlives the test's runtime.
  void end_monitors() {
    script->with([](SidecarScript& d) {
      d.page = conversation_unavailable();
      return 0;
    });
    const auto monitors_run = [&] {
      for (const auto& t : tasks()) {
        // A continuation's record names the desktop's conversation, a task's its own session.
        if (t.local_session_id.rfind("remote_", 0) == 0) continue;
        if (running().alive(t.route_id, t.remote_session_id, t.task_id)) return true;
      }
      return false;
    };
    for (int i = 0; i < 2'000 && monitors_run(); ++i) {
      if (clock->sleepers() > 0) clock->advance(timing.conversation_tick);
      std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(monitors_run()) << "a monitor did not end";
  }

  std::vector<protocol::RemoteEvent> sent_for(const std::string& task_id) {
    std::vector<protocol::RemoteEvent> out;
    for (auto& e : sent()) {
      const std::string of = std::visit(
          [](const auto& p) -> std::string {
            if constexpr (requires { p.task_id; })
              return p.task_id;
            else if constexpr (requires { p.request_id; })
              return p.request_id;
            else
              return "";
          },
          e.payload.value);
      if (of == task_id) out.push_back(std::move(e));
    }
    return out;
  }
  std::vector<std::string> types_for(const std::string& task_id) {
    std::vector<std::string> out;
    for (const auto& e : sent_for(task_id)) out.emplace_back(e.payload.event_type());
    return out;
  }

  // A continuation of conv_1 as `task_id` whose monitor has shown `prompt` to the phone.
  void show_prompt(const std::string& task_id, Prompt prompt) {
    ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", task_id, "Go on"}));
    script->with([&](SidecarScript& d) {
      d.prompt = std::move(prompt);
      return 0;
    });
    tick();
    const auto record = task(task_id);
    ASSERT_TRUE(record.pending_approval_id || record.pending_interaction_id);
  }

  // Runs a call of the core to its end on a context of its own.
  template <typename T>
  T run_core_call(boost::asio::awaitable<T> call) {
    boost::asio::io_context io;
    auto done = boost::asio::co_spawn(io, std::move(call), boost::asio::use_future);
    io.run();
    return done.get();
  }

  std::shared_ptr<SidecarScript> script = std::make_shared<SidecarScript>();
};

const protocol::TaskFailed kCapacity{"", "remote_capacity_reached",
                                     "The desktop is already handling the maximum number of "
                                     "remote tasks."};

TEST_F(Continuation, TheMessageIsDeliveredOnceAndTheTurnFollowedToItsEnd) {
  start();
  const protocol::ConversationContinue request{"conv_1", "t-1", "Add a summary"};
  ASSERT_TRUE(dispatch(request));
  auto deliveries = script->with([](SidecarScript& d) { return d.deliveries; });
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0].conversation_id, "conv_1");
  EXPECT_EQ(deliveries[0].delivery_id, scoped_remote_delivery_id(route, session, "t-1"));
  EXPECT_EQ(deliveries[0].content, "Add a summary");
  const auto record = task("t-1");
  EXPECT_EQ(record.local_session_id, "conv_1");
  EXPECT_FALSE(record.completed);
  EXPECT_TRUE(sent().empty()) << "nothing is told before the first page";
  EXPECT_EQ(live_jobs(), 1u);
  EXPECT_FALSE(busy()) << "a continuation is the desktop's turn, not a phone task";

  script->set_page(R"([{"content":"Add a summary","role":"user"}])", true);
  tick();
  ASSERT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  const auto first = std::get<protocol::ConversationSnapshot>(sent_for("t-1")[0].payload.value);
  EXPECT_EQ(first.conversation_id, "conv_1");
  EXPECT_TRUE(first.active);
  EXPECT_EQ(first.messages_json, R"([{"content":"Add a summary","role":"user"}])");
  EXPECT_EQ(first.requested_cursor, "");

  // The same page is not sent again; the same message sent again is not delivered again.
  tick();
  EXPECT_EQ(types_for("t-1").size(), 1u);
  ASSERT_TRUE(dispatch(request));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.deliveries.size(); }), 1u);

  protocol::ArtifactCreated file{"t-1",
                                 "art-1",
                                 "report.md",
                                 "text/markdown",
                                 10,
                                 std::string(43, 'A'),
                                 "https://relay.tenvora.example/v1/artifacts",
                                 core->now_millis() + 3'600'000};
  script->with([&](SidecarScript& d) {
    d.files = {file};
    return 0;
  });
  script->set_page(R"([{"content":"Add a summary","role":"user"},)"
                   R"({"content":"Done.","role":"assistant"}])",
                   false);
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }))
      << testing::PrintToString(sent_types()) << " sleepers " << clock->sleepers();
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 5; }));
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot",
                                      "artifact.created", "task.completed",
                                      "conversation.list.snapshot"}));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 1);

  // Once it has ended, its completed record stops the same request.
  const auto before = sent().size();
  ASSERT_TRUE(wait_until([&] {
    EXPECT_TRUE(dispatch(request));
    return live_jobs() == 0;
  }));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.deliveries.size(); }), 1u);
  EXPECT_EQ(sent().size(), before);
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(Continuation, APromptReachesThePhoneOnTheRecordAndItsAnswerTheInbox) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  script->with([](SidecarScript& d) {
    d.prompt = Prompt{Prompt::Approval{"inbox-7", "shell", "run the tests"}};
    return 0;
  });
  tick();
  const auto asked = sent_for("t-1");
  ASSERT_EQ(asked.size(), 2u) << testing::PrintToString(sent_types()) << " record "
                              << task("t-1").pending_approval_id.value_or("-");
  const auto& required = std::get<protocol::ApprovalRequired>(asked[1].payload.value);
  EXPECT_EQ(required.approval_id, "inbox-7");
  EXPECT_EQ(required.tool_name, "shell");
  EXPECT_EQ(required.expires_at, core->now_millis() + 600'000);
  EXPECT_EQ(task("t-1").pending_approval_id, "inbox-7");
  EXPECT_EQ(task("t-1").pending_approval_expires_at_ms, required.expires_at);

  // The answer waits for the monitor's next cycle (the monitor's sleep and the answer's limit).
  auto answering = dispatch_async(protocol::ApprovalApproved{"t-1", "inbox-7", "once"});
  advance(timing.conversation_tick, 2);
  ASSERT_EQ(answering.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.resolutions; }),
            (std::vector<std::pair<std::string, std::string>>{{"inbox-7", "once"}}));
  EXPECT_FALSE(task("t-1").pending_approval_id);

  // Answered once: a second answer is used up on the record, and the phone cannot stop the turn.
  ASSERT_TRUE(dispatch(protocol::ApprovalApproved{"t-1", "inbox-7", "once"}));
  auto cancelling = dispatch_async(protocol::TaskCancel{"t-1"});
  ASSERT_TRUE(clock->wait_for_sleepers(2));
  clock->advance(timing.conversation_tick);
  ASSERT_EQ(cancelling.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(cancelling.get());
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.resolutions.size(); }), 1u);
  EXPECT_EQ(live_jobs(), 1u);
  EXPECT_FALSE(task("t-1").completed);
}

// A monitor waiting on a slow agent server still takes the phone's answer as it arrives. Its
// reply comes late, so the answer is released on the record; it reaches the inbox once the read
// is over, and the prompt then leaves the record.
TEST_F(Continuation, AnAnswerIsTakenWhileTheMonitorWaitsOnTheAgentServer) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  script->with([](SidecarScript& d) {
    d.prompt = Prompt{Prompt::Approval{"inbox-7", "shell", "run the tests"}};
    return 0;
  });
  tick();
  ASSERT_EQ(task("t-1").pending_approval_id, std::optional<std::string>("inbox-7"));

  script->with([](SidecarScript& d) {
    d.page_delay = 30s;
    return 0;
  });
  advance(timing.conversation_tick);
  ASSERT_TRUE(clock->wait_for_sleepers(1)) << "the monitor reads the page";
  auto answering = dispatch_async(protocol::ApprovalApproved{"t-1", "inbox-7", "once"});
  ASSERT_TRUE(clock->wait_for_sleepers(2)) << "the read and the answer's limit";
  clock->advance(timing.delivery_limit);
  ASSERT_EQ(answering.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  // Not acted on in time: pending again and not used up; the monitor was not asked to stop.
  EXPECT_EQ(task("t-1").pending_approval_id, std::optional<std::string>("inbox-7"));
  EXPECT_TRUE(task("t-1").consumed_approval_ids.empty());
  EXPECT_FALSE(task("t-1").completed);
  EXPECT_TRUE(script->with([](SidecarScript& d) { return d.resolutions; }).empty());

  script->with([](SidecarScript& d) {
    d.page_delay = 0s;
    return 0;
  });
  clock->advance(30s - timing.delivery_limit);
  ASSERT_TRUE(wait_until(
      [&] { return script->with([](SidecarScript& d) { return d.resolutions.size(); }) == 1u; }));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.resolutions; }),
            (std::vector<std::pair<std::string, std::string>>{{"inbox-7", "once"}}));
  EXPECT_TRUE(wait_until([&] { return !task("t-1").pending_approval_id; }));
}

// An inbox resolution that fails, at once or later than the answer's limit: the answer was not
// acted on, so the record gets its prompt and expiry back, and the phone's retry is delivered.
struct FailedResolution {
  const char* name;
  const char* error;
  std::chrono::milliseconds delay;
};

void PrintTo(const FailedResolution& failure, std::ostream* out) {
  *out << failure.name;
}

class ContinuationAnswer : public Continuation,
                           public testing::WithParamInterface<FailedResolution> {};

TEST_P(ContinuationAnswer, IsReleasedWhenItsResolutionFailsAndItsRetryIsDelivered) {
  const FailedResolution& failure = GetParam();
  start();
  show_prompt("t-1", Prompt{Prompt::Approval{"inbox-7", "shell", "run the tests"}});
  const auto shown = task("t-1");
  ASSERT_EQ(shown.pending_approval_id, std::optional<std::string>("inbox-7"));
  script->with([&](SidecarScript& d) {
    d.resolution = tenvora::fail(failure.error);
    d.resolve_delay = failure.delay;
    return 0;
  });

  auto answering = dispatch_async(protocol::ApprovalApproved{"t-1", "inbox-7", "once"});
  advance(timing.conversation_tick, 2);
  if (failure.delay.count() > 0) {
    ASSERT_TRUE(clock->wait_for_sleepers(2)) << "the resolution and the answer's limit";
    clock->advance(timing.delivery_limit);
  }
  ASSERT_EQ(answering.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  const auto released = [&] {
    const auto record = task("t-1");
    EXPECT_EQ(record.pending_approval_id, shown.pending_approval_id);
    EXPECT_EQ(record.pending_approval_expires_at_ms, shown.pending_approval_expires_at_ms);
    EXPECT_TRUE(record.consumed_approval_ids.empty());
    EXPECT_FALSE(record.completed);
  };
  released();
  if (failure.delay.count() > 0) {
    // The late failure changes nothing more.
    clock->advance(failure.delay);
    ASSERT_TRUE(clock->wait_for_sleepers(1));
    released();
  }

  script->with([](SidecarScript& d) {
    d.resolution = {};
    d.resolve_delay = 0s;
    return 0;
  });
  auto retrying = dispatch_async(protocol::ApprovalApproved{"t-1", "inbox-7", "once"});
  advance(timing.conversation_tick, 2);
  ASSERT_EQ(retrying.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(retrying.get());
  EXPECT_EQ(
      script->with([](SidecarScript& d) { return d.resolutions; }),
      (std::vector<std::pair<std::string, std::string>>{{"inbox-7", "once"}, {"inbox-7", "once"}}));
  const auto answered = task("t-1");
  EXPECT_FALSE(answered.pending_approval_id);
  EXPECT_EQ(answered.consumed_approval_ids.size(), 1u);
  EXPECT_FALSE(answered.completed);
}

INSTANTIATE_TEST_SUITE_P(
    Resolutions, ContinuationAnswer,
    testing::Values(FailedResolution{"Rejected", "local inbox resolution was rejected", 0ms},
                    FailedResolution{"SlowerThanTheAnswersLimit", "local inbox resolution failed",
                                     15s}),
    [](const testing::TestParamInfo<FailedResolution>& info) { return info.param.name; });

// An answer longer than an inbox item takes (the phone may send more) could never be delivered:
// the continuation fails at once, before anything is used up or asked of the agent server, and
// its monitor ends without telling the end again. An answer of exactly the limit is delivered.
TEST_F(Continuation, AnAnswerNoInboxTakesFailsTheContinuationAtOnce) {
  const std::string longest(kInboxResolutionMaxBytes, 'x');
  struct Case {
    Prompt prompt;
    protocol::EventPayload answer;
  };
  const std::vector<std::pair<std::string, Case>> cases = {
      {"t-1",
       {Prompt{Prompt::Question{"inbox-q", R"({"question":"Why?"})"}},
        protocol::QuestionResponded{"t-1", "inbox-q", longest + "x"}}},
      // The feedback fits; the resolution that carries it does not.
      {"t-2",
       {Prompt{Prompt::Plan{"inbox-p", "1. Read"}},
        protocol::PlanResponded{"t-2", "inbox-p", true, longest.substr(20)}}},
  };
  start();
  for (const auto& [task_id, c] : cases) {
    show_prompt(task_id, c.prompt);
    auto answering = dispatch_async(c.answer);
    // No time passes: nothing waits on the monitor.
    ASSERT_EQ(answering.wait_for(10s), std::future_status::ready) << task_id;
    EXPECT_TRUE(answering.get()) << task_id;
    const auto events = sent_for(task_id);
    ASSERT_FALSE(events.empty()) << task_id;
    EXPECT_EQ(events.back().payload, protocol::EventPayload(protocol::TaskFailed{
                                         task_id, "conversation_continue_failed",
                                         "The desktop conversation could not be continued."}))
        << task_id;
    const auto record = task(task_id);
    EXPECT_TRUE(record.completed) << task_id;
    EXPECT_FALSE(record.pending_interaction_id) << task_id;
    EXPECT_TRUE(record.consumed_interaction_ids.empty()) << task_id;
    ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, task_id); })) << task_id;
    EXPECT_EQ(clock->sleepers(), 0u) << task_id;
    const auto types = types_for(task_id);
    EXPECT_EQ(std::count(types.begin(), types.end(), "task.failed"), 1) << task_id;
  }
  EXPECT_TRUE(script->with([](SidecarScript& d) { return d.resolutions; }).empty());

  show_prompt("t-3", Prompt{Prompt::Question{"inbox-q", R"({"question":"Why?"})"}});
  auto answering = dispatch_async(protocol::QuestionResponded{"t-3", "inbox-q", longest});
  advance(timing.conversation_tick, 2);
  ASSERT_EQ(answering.wait_for(20s), std::future_status::ready);
  EXPECT_TRUE(answering.get());
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.resolutions; }),
            (std::vector<std::pair<std::string, std::string>>{{"inbox-q", longest}}));
  EXPECT_FALSE(task("t-3").completed);
}

TEST_F(Continuation, ARefusedDeliveryEndsTheTaskAtOnce) {
  script->with([](SidecarScript& d) {
    d.delivery = tenvora::fail(kContinuationRejected);
    return 0;
  });
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  // The delivery is a job's: the worker went on at once.
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].payload, protocol::EventPayload(protocol::TaskFailed{
                                   "t-1", "conversation_continue_failed",
                                   "The desktop conversation could not be continued."}));
  EXPECT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  EXPECT_EQ(clock->sleepers(), 0u) << "no monitor was started";
}

// Content the phone's event admits but the agent server may not take (20,000 characters of three
// bytes each): refused at once, before the conversation is read or anything is delivered.
TEST_F(Continuation, ContentTooLongToDeliverIsRefusedBeforeAnyRequest) {
  start();
  std::string content;
  for (int i = 0; i < 20'000; ++i) content += "\u20ac";
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", content}));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].payload, protocol::EventPayload(protocol::TaskFailed{
                                   "t-1", "conversation_continue_failed",
                                   "The desktop conversation could not be continued."}));
  EXPECT_TRUE(task("t-1").completed);
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.reads_before_delivery; }), 0);
  EXPECT_TRUE(script->with([](SidecarScript& d) { return d.deliveries.empty(); }));
  EXPECT_EQ(live_jobs(), 0u);
}

TEST_F(Continuation, AFifthLiveJobIsRefusedWithoutARecord) {
  start();
  for (const char* id : {"t-1", "t-2", "t-3", "t-4"})
    ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", id, "Go on"}));
  ASSERT_EQ(live_jobs(), 4u);
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-5", "Go on"}));
  auto refusal = kCapacity;
  refusal.task_id = "t-5";
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].payload, protocol::EventPayload(refusal));
  EXPECT_EQ(tasks().size(), 4u);
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.deliveries.size(); }), 4u);
}

TEST_F(Continuation, AConversationGoneDuringTheTurnEndsItAsUnavailable) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  // An agent server that fails for a while (restarting, stalled) costs nothing.
  for (const char* passing : {"Local runtime is unavailable", "Local runtime request timed out",
                              "invalid local conversation list"}) {
    script->with([&](SidecarScript& d) {
      d.page = tenvora::fail(passing);
      return 0;
    });
    tick();
    EXPECT_FALSE(task("t-1").completed) << passing;
  }
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  script->set_page(R"([{"content":"Go on","role":"user"}])", true);
  tick();
  ASSERT_EQ(types_for("t-1").size(), 2u);

  script->with([](SidecarScript& d) {
    d.page = conversation_unavailable();
    return 0;
  });
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 4; }));
  const auto events = sent_for("t-1");
  EXPECT_EQ(events[2].payload, protocol::EventPayload(protocol::TaskFailed{
                                   "t-1", "conversation_unavailable",
                                   "The desktop conversation is no longer available."}));
  EXPECT_EQ(events[3].payload.event_type(), "conversation.list.snapshot");
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 0);
}

// A passing agent-server error spends no cycle; one that lasts the unreadable limit in a row
// (a stopped agent server) ends the task as unavailable, long before the cycles run out.
TEST_F(Continuation, AnAgentServerThatStaysUnreadableEndsTheTaskAsUnavailable) {
  timing.continue_monitor_cycles = 4;
  timing.conversation_unreadable_limit = 10s;
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  const auto fail_reads = [&](bool failing) {
    script->with([&](SidecarScript& d) {
      d.page = failing
                   ? tenvora::Result<SnapshotPage>(tenvora::fail("Local runtime is unavailable"))
                   : tenvora::Result<SnapshotPage>(
                         SnapshotPage{ConversationPage{"[]", false, ""}, true});
      return 0;
    });
  };
  // Errors for a while, each streak shorter than the limit: no cycle spent, the turn goes on.
  for (int streak = 0; streak < 2; ++streak) {
    fail_reads(true);
    for (int i = 0; i < 9; ++i) tick();
    fail_reads(false);
    tick();
  }
  EXPECT_FALSE(task("t-1").completed) << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});

  fail_reads(true);
  for (int i = 0; i < 10; ++i) tick();
  EXPECT_FALSE(task("t-1").completed) << "ended before the limit";
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() >= 2; }));
  EXPECT_EQ(sent_for("t-1")[1].payload, protocol::EventPayload(protocol::TaskFailed{
                                            "t-1", "conversation_unavailable",
                                            "The desktop conversation is no longer available."}));
}

TEST_F(Continuation, OnlyConnectedCyclesCountTowardsTheTimeOut) {
  timing.continue_monitor_cycles = 2;
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  ASSERT_TRUE(dispatch(protocol::DeviceOffline{}));
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.page_reads; }), 0);
  ASSERT_TRUE(dispatch(protocol::DeviceOnline{}));
  tick();
  tick();
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.page_reads; }), 2);
  EXPECT_FALSE(task("t-1").completed);

  // The turn still runs after its cycles: the outcome waits while the phone is away.
  ASSERT_TRUE(dispatch(protocol::DeviceOffline{}));
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  ASSERT_TRUE(dispatch(protocol::DeviceOnline{}));
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }));
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 3; }));
  EXPECT_EQ(sent_for("t-1")[1].payload,
            protocol::EventPayload(protocol::TaskFailed{
                "t-1", "conversation_monitor_timeout",
                "The desktop conversation is still running; reopen it to refresh progress."}));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.page_reads; }), 2);
}

TEST_F(Continuation, ANewConversationIsAnnouncedThenRunAsATask) {
  start();
  const protocol::ConversationCreate request{"req-1", "t-1", "Plan my week"};
  ASSERT_TRUE(dispatch(request));
  const std::string lsid = local_session_id(route, session, "t-1");
  ASSERT_FALSE(sent().empty());
  EXPECT_EQ(sent()[0].payload,
            protocol::EventPayload(protocol::ConversationCreated{"req-1", "t-1", lsid}));
  EXPECT_EQ(sent()[0].session_id, session);
  ASSERT_TRUE(turns.wait_started(1));
  EXPECT_EQ(turns.started()[0].local_session_id, lsid);
  EXPECT_EQ(turns.started()[0].content, "Plan my week");
  EXPECT_EQ(task("t-1").local_session_id, lsid);

  turns.finish("t-1");
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  EXPECT_TRUE(task("t-1").completed);
  // Asked again once it is over: announced again, started no more.
  const auto before = sent().size();
  ASSERT_TRUE(dispatch(request));
  const auto after = sent();
  ASSERT_EQ(after.size(), before + 1);
  EXPECT_EQ(after.back().payload,
            protocol::EventPayload(protocol::ConversationCreated{"req-1", "t-1", lsid}));
  EXPECT_EQ(turns.started().size(), 1u);
}

// Its record is saved once: a new conversation costs what a new task does, plus its
// announcement.
TEST_F(Continuation, ANewConversationSavesItsRecordOnce) {
  start();
  auto before = core->saves();
  ASSERT_TRUE(dispatch(protocol::TaskCreate{"t-1", "Plan my day"}));
  ASSERT_TRUE(turns.wait_started(1));
  const auto task_saves = core->saves() - before;

  before = core->saves();
  ASSERT_TRUE(dispatch(protocol::ConversationCreate{"req-2", "t-2", "Plan my week"}));
  ASSERT_TRUE(turns.wait_started(2));
  const auto conversation_saves = core->saves() - before;

  EXPECT_EQ(conversation_saves, task_saves + 1);
  EXPECT_EQ(types_for("t-2"), std::vector<std::string>{"conversation.created"});
  EXPECT_FALSE(task("t-2").completed);
  turns.finish("t-1");
  turns.finish("t-2");
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed && task("t-2").completed; }));
}

TEST_F(Continuation, ANewConversationBeyondFourLiveJobsIsAnnouncedAndRefused) {
  start();
  for (const char* id : {"t-1", "t-2", "t-3", "t-4"})
    ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", id, "Go on"}));
  ASSERT_TRUE(dispatch(protocol::ConversationCreate{"req-5", "t-5", "Hello"}));
  EXPECT_EQ(types_for("t-5"), (std::vector<std::string>{"conversation.created", "task.failed"}));
  EXPECT_EQ(std::get<protocol::TaskFailed>(sent_for("t-5")[1].payload.value).error_code,
            "desktop_busy");
  EXPECT_TRUE(turns.started().empty());
  // No job will end the announced task's record: it is ended with the refusal, so a later worker
  // start does not report the task again as interrupted.
  EXPECT_TRUE(task("t-5").completed);
  const auto interrupted = interrupted_task_keys(*core, route, running());
  EXPECT_EQ(std::count(interrupted.begin(), interrupted.end(), InterruptedKey{"t-5", session}), 0);
}

TEST_F(Continuation, ATurnThatEndedWhileThePhoneWasAwayIsToldOnItsReturn) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  ASSERT_TRUE(dispatch(protocol::DeviceOffline{}));
  script->set_page(R"([{"content":"Done.","role":"assistant"}])", false);
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  EXPECT_FALSE(task("t-1").completed);

  ASSERT_TRUE(dispatch(protocol::DeviceOnline{}));
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 4; }))
      << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot",
                                      "task.completed", "conversation.list.snapshot"}));
  const auto last = std::get<protocol::ConversationSnapshot>(sent_for("t-1")[1].payload.value);
  EXPECT_FALSE(last.active);
  EXPECT_EQ(last.messages_json, R"([{"content":"Done.","role":"assistant"}])");
  EXPECT_TRUE(task("t-1").completed);
}

TEST_F(Continuation, AMonitorWhoseRouteIsGoneEndsWithoutAWord) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  boost::asio::io_context io;
  auto expiring = core->expire_route_history(route);
  auto expired = boost::asio::co_spawn(io, std::move(expiring), boost::asio::use_future);
  io.run();
  ASSERT_TRUE(expired.get());
  ASSERT_FALSE(core->device(route));
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.page_reads; }), 1)
      << "the gone route's conversation was read again";
  EXPECT_TRUE(tasks().empty());
}

TEST_F(Continuation, AnIdleConversationIsFollowedUntilTheDeliveredTurnShows) {
  const std::string before = R"([{"content":"Earlier","role":"user"}])";
  script->set_page(before, false);
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.reads_before_delivery; }), 1);
  // The agent server has not started the delivered turn: idle, as before it. The monitor keeps
  // looking instead of taking that for the end.
  for (int i = 0; i < 3; ++i) tick();
  EXPECT_FALSE(task("t-1").completed);
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.page_reads; }), 3);
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 0);

  // The whole turn ran between two reads: its messages show it is over.
  script->set_page(R"([{"content":"Earlier","role":"user"},{"content":"Go on","role":"user"},)"
                   R"({"content":"Done.","role":"assistant"}])",
                   false);
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 4; }))
      << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot",
                                      "task.completed", "conversation.list.snapshot"}));
  EXPECT_TRUE(task("t-1").completed);
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 1);
}

TEST_F(Continuation, AMonitorWhoseWorkerEndedGoesAtOnceAndLeavesItsRecordToRecovery) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  // The turn ended, unseen yet, when the worker holding the monitor's channel stops.
  script->set_page(R"([{"content":"Done.","role":"assistant"}])", false);
  drop_job_handles();
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }))
      << "the monitor waited for its next cycle";
  EXPECT_EQ(clock->sleepers(), 0u);
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  EXPECT_FALSE(task("t-1").completed);
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 0);

  // The next worker's recovery tells the phone; nothing of the monitor follows.
  auto keys = interrupted_task_keys(*core, route, running());
  ASSERT_EQ(keys.size(), 1u);
  auto recovered = run_core_call(recover_interrupted_tasks(*core, route, running(), keys));
  ASSERT_TRUE(recovered) << recovered.error();
  const auto events = sent_for("t-1");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<protocol::TaskFailed>(events[1].payload.value).error_code,
            "desktop_restarted");
  EXPECT_TRUE(task("t-1").completed);
  EXPECT_EQ(clock->sleepers(), 0u);
}

// Closing files whose announcements could not be queued keep their offers while the monitor may
// still send them; a monitor that ends first gives them up, so the next publication offers them.
TEST_F(Continuation, ClosingFilesNeverAnnouncedHaveTheirOffersForgotten) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  const auto file = [&](std::string id) {
    return protocol::ArtifactCreated{"t-1",
                                     std::move(id),
                                     "report.md",
                                     "text/markdown",
                                     10,
                                     std::string(43, 'A'),
                                     "https://relay.tenvora.example/v1/artifacts",
                                     core->now_millis() + 3'600'000};
  };
  script->with([&](SidecarScript& d) {
    d.publications = {{file("art-1"), file("art-2")}};
    // The files are uploaded, then nothing can be saved: no announcement is queued.
    d.on_publish = [this] { store->failing = 1'000; };
    return 0;
  });
  script->set_page(R"([{"content":"Done.","role":"assistant"}])", false);
  tick();
  ASSERT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 1);
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot"}));
  EXPECT_TRUE(script->with([](SidecarScript& d) { return d.forgotten; }).empty())
      << "a later cycle may still announce them";

  store->failing = 0;
  drop_job_handles();
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  // The offers go with the ended monitor's state, which may outlive its place among the running
  // jobs for a moment.
  const auto forgotten = [&] {
    auto ids = script->with([](SidecarScript& d) { return d.forgotten; });
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const std::vector<std::string> both{"art-1", "art-2"};
  EXPECT_TRUE(wait_until([&] { return forgotten() == both; }))
      << "forgotten: " << testing::PrintToString(forgotten());
}

TEST_F(Continuation, ARecoveryPassLeavesAJobThatRunsByThenToItsJob) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  drop_job_handles();
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  auto keys = interrupted_task_keys(*core, route, running());
  ASSERT_EQ(keys.size(), 1u);

  // Between the worker's start and a later pass (after a release), the task runs again.
  tenvora_remote_transport::LiveJobs live;
  const auto mark = live.enter(route, session, "t-1");
  auto recovered = run_core_call(recover_interrupted_tasks(*core, route, live, keys));
  ASSERT_TRUE(recovered) << recovered.error();
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  EXPECT_FALSE(task("t-1").completed);
}

TEST_F(Continuation, ARecordEndedElsewhereFailsTheContinuationOnce) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  // The answer path gave up on the task; the turn itself ends after that.
  const std::string task_id = "t-1";
  auto ended = run_core_call(save_end_prompt_dropped(*core, route, session, task_id));
  ASSERT_TRUE(ended) << ended.error();
  script->set_page(R"([{"content":"Done.","role":"assistant"}])", false);
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return !running().alive(route, session, "t-1"); }));
  const auto events = sent_for("t-1");
  ASSERT_EQ(events.size(), 2u) << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(events[1].payload, protocol::EventPayload(protocol::TaskFailed{
                                   "t-1", "conversation_continue_failed",
                                   "The desktop conversation could not be continued."}));
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 0);
  EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(Continuation, APromptAnsweredAtTheDesktopMakesWayForTheNext) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  const auto show = [&](std::optional<Prompt> prompt) {
    script->with([&](SidecarScript& d) {
      d.prompt = std::move(prompt);
      return 0;
    });
  };
  show(Prompt{Prompt::Approval{"inbox-7", "shell", "run the tests"}});
  tick();
  tick();
  ASSERT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "approval.required"}))
      << "a prompt still waiting is shown once";
  EXPECT_EQ(task("t-1").pending_approval_id, "inbox-7");

  // Answered at the desktop, nothing else waiting: the record no longer holds it.
  show(std::nullopt);
  tick();
  EXPECT_FALSE(task("t-1").pending_approval_id);
  EXPECT_EQ(types_for("t-1").size(), 2u);

  // The turn's next prompt reaches the phone, and so does one that replaces it at the desktop
  // between two cycles.
  show(Prompt{Prompt::Plan{"inbox-8", "1. Read\n2. Write"}});
  tick();
  show(Prompt{Prompt::Approval{"inbox-9", "shell", "rm build"}});
  tick();
  const auto events = sent_for("t-1");
  ASSERT_EQ(events.size(), 4u) << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(std::get<protocol::PlanProposed>(events[2].payload.value).request_id, "inbox-8");
  EXPECT_EQ(std::get<protocol::ApprovalRequired>(events[3].payload.value).approval_id, "inbox-9");
  const auto record = task("t-1");
  EXPECT_FALSE(record.pending_interaction_id);
  EXPECT_EQ(record.pending_approval_id, "inbox-9");
}

// On a slow link the turn may end while its previous page still waits in the window: the last
// page then waits too, and still goes before the turn's end.
TEST_F(Continuation, TheTurnsLastPageWaitsForTheWindowAndGoesBeforeItsEnd) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  script->set_page(R"([{"content":"Go on","role":"user"}])", true);
  tick();
  ASSERT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});

  script->set_page(R"([{"content":"Go on","role":"user"},{"content":"Done.","role":"assistant"}])",
                   false);
  advance(timing.conversation_tick);
  ASSERT_TRUE(clock->wait_for_sleepers(1));
  EXPECT_EQ(types_for("t-1"), std::vector<std::string>{"conversation.snapshot"});
  EXPECT_FALSE(task("t-1").completed);

  accept_all();
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 4; }))
      << testing::PrintToString(types_for("t-1"));
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot",
                                      "task.completed", "conversation.list.snapshot"}));
  const auto last = std::get<protocol::ConversationSnapshot>(sent_for("t-1")[1].payload.value);
  EXPECT_NE(last.messages_json.find("Done."), std::string::npos);
  EXPECT_TRUE(wait_until([&] { return task("t-1").completed; }));
}

TEST_F(Continuation, AnAnnouncementThatExpiredUnsentIsPublishedAfresh) {
  start();
  ASSERT_TRUE(dispatch(protocol::ConversationContinue{"conv_1", "t-1", "Go on"}));
  tick();
  const auto file = [&](std::string id, std::uint64_t expires_at) {
    return protocol::ArtifactCreated{"t-1",
                                     std::move(id),
                                     "report.md",
                                     "text/markdown",
                                     10,
                                     std::string(43, 'A'),
                                     "https://relay.tenvora.example/v1/artifacts",
                                     expires_at};
  };
  // The first publication's announcement is already out of date when it would go out: the
  // phone could not fetch it, and no event carrying it is valid.
  script->with([&](SidecarScript& d) {
    d.publications = {{file("art-old", core->now_millis() - 1)},
                      {file("art-new", core->now_millis() + 3'600'000)}};
    return 0;
  });
  script->set_page(R"([{"content":"Done.","role":"assistant"}])", false);
  accept_all();
  advance(timing.conversation_tick);
  ASSERT_TRUE(wait_until([&] { return task("t-1").completed; }))
      << testing::PrintToString(types_for("t-1"));
  ASSERT_TRUE(wait_until([&] { return types_for("t-1").size() == 5; }));
  const auto events = sent_for("t-1");
  EXPECT_EQ(types_for("t-1"),
            (std::vector<std::string>{"conversation.snapshot", "conversation.snapshot",
                                      "artifact.created", "task.completed",
                                      "conversation.list.snapshot"}));
  EXPECT_EQ(std::get<protocol::ArtifactCreated>(events[2].payload.value).artifact_id, "art-new");
  EXPECT_EQ(script->with([](SidecarScript& d) { return d.file_reads; }), 2);
}

}  // namespace
}  // namespace transport_test
