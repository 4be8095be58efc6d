// The soak's own accounting on scripted phone lines: what it calls answered once, twice, lost or
// void, and what it counts as repeated or missing.
#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <functional>

#include "soak/frozen_watch.hpp"
#include "soak/resource_trend.hpp"
#include "soak/soak_ledger.hpp"

namespace link_soak {
namespace {

namespace json = boost::json;

// In milliseconds. The cases below set event times against it: an ack at 2,000 opens a grace that
// ends at 32,000, so an end or a kill at 32,001 is one millisecond too late. Some later times are
// plain numbers, such as a task failing at 40,000 after that kill, and must stay in order if this
// value changes.
constexpr double kGraceMs = 30'000;

// The phone's lines, as its command line prints them with --stamp-frames and --stamp-receipts.
struct Phone {
  // A fresh ledger comes with each Phone, so a case that builds its own Phone starts with no
  // requests, tasks or acks left over.
  SoakLedger ledger{kGraceMs};
  // The two directions are numbered apart. Both counters are raised before use, so the first frame
  // either way carries sequence 1.
  std::uint64_t phone_sequence = 0;
  std::uint64_t desktop_sequence = 0;
  std::uint64_t acked = 0;

  // A request sent and queued by the phone.
  void send(Request request) {
    // The order matters: the ledger pairs "queued" lines with requests in the order they were
    // announced, so the request has to be known before its line is taken.
    ledger.sent(std::move(request));
    ledger.take(
        json::object{{"queued", json::object{{"sequence", ++phone_sequence},
                                             {"event_id", "p" + std::to_string(phone_sequence)}}}},
        0);
  }
  // A desktop event; its frame acknowledges every phone frame so far unless `ack` says less.
  void event(const std::string& type, json::object payload, double at_ms,
             std::optional<std::uint64_t> ack = std::nullopt, const std::string& event_id = "") {
    // Every call takes a new desktop sequence, even when the caller repeats an event id, which is
    // how a test hands up the same event twice under different sequences.
    ++desktop_sequence;
    // An explicit ack holds the desktop back. With a task at phone sequence 1 and its approval at
    // 2, an ack of 1 says the desktop took the task but not yet the approval.
    acked = ack.value_or(phone_sequence);
    json::object event{
        {"event_id", event_id.empty() ? "d" + std::to_string(desktop_sequence) : event_id},
        {"session_id", "tasks"},
        {"type", type},
        {"payload", std::move(payload)}};
    // The time goes in twice, as the line's own "received_at_ms" and as the fallback argument, so
    // the result doesn't depend on which of them the ledger reads.
    ledger.take(
        json::object{{"event", std::move(event)},
                     {"frame", json::object{{"sequence", desktop_sequence}, {"ack", acked}}},
                     {"received_at_ms", at_ms}},
        at_ms);
  }
  // Needs at least one request sent, since the index is unsigned and would wrap below zero.
  Verdict last(bool final = false) { return ledger.verdict(ledger.requests() - 1, final); }
};

// One kind of request that must be answered exactly once, with an event that answers it.
struct StrictCase {
  const char* name;
  Request request;
  std::string answer_type;
  json::object answer_payload;
};

// Each kind is run with zero, one and two answers. A second answer has to show as Twice, unlike
// the followed pages in the next test.
TEST(SoakLedger, ARequestIsAnsweredOnceTwiceOrNotAtAll) {
  const StrictCase cases[] = {
      {"task", {RequestKind::TaskCreate, "task-1"}, "task.completed", {{"task_id", "task-1"}}},
      {"refused task",
       {RequestKind::TaskCreate, "task-2"},
       "task.failed",
       {{"task_id", "task-2"}, {"error_code", "desktop_busy"}}},
      {"created",
       {RequestKind::ConversationCreate, "create-1", "created-1"},
       "conversation.created",
       {{"request_id", "create-1"}, {"task_id", "created-1"}, {"conversation_id", "c1"}}},
      {"continued",
       {RequestKind::ConversationContinue, "cont-1"},
       "task.completed",
       {{"task_id", "cont-1"}}},
      {"older page",
       {RequestKind::OlderConversation, "older-1"},
       "conversation.unavailable",
       {{"request_id", "older-1"}}},
      {"older list",
       {RequestKind::OlderList, "list-1"},
       "conversation.list.snapshot",
       {{"request_id", "list-1"}}},
  };
  for (const auto& c : cases) {
    for (std::size_t answers = 0; answers <= 2; ++answers) {
      SCOPED_TRACE(std::string(c.name) + ", answers " + std::to_string(answers));
      Phone phone;
      phone.send(c.request);
      // An event of a type that does not answer this kind, under the same id, is no answer.
      phone.event(c.request.kind == RequestKind::OlderList ? "conversation.snapshot"
                                                           : "conversation.list.failed",
                  {{"request_id", c.request.id}}, 5);
      for (std::size_t n = 0; n < answers; ++n) phone.event(c.answer_type, c.answer_payload, 10);
      // Indexed by the number of answers. The final flag changes just the first entry, where
      // Waiting becomes Lost; one or two answers give the same verdict either way.
      const Verdict expected[] = {Verdict::Waiting, Verdict::Once, Verdict::Twice};
      EXPECT_EQ(phone.ledger.verdict(0, false), expected[answers]);
      EXPECT_EQ(phone.ledger.verdict(0, true), answers == 0 ? Verdict::Lost : expected[answers]);
      const auto tally = phone.ledger.tally(true);
      EXPECT_EQ(tally.all.sent, 1u);
      // The one request has to land in one of the three buckets and no more; with the final flag
      // set, an unanswered one counts as lost, not as waiting.
      EXPECT_EQ(tally.all.lost + tally.all.once + tally.all.twice, 1u);
    }
  }
}

// A watch keeps receiving pages under its request id, so three pages are still Once, while a watch
// with no page at all is Lost at the end.
TEST(SoakLedger, AFollowedPageCountsOnceHoweverOftenItComesAgain) {
  Phone phone;
  phone.send({RequestKind::WatchConversation, "watch-1"});
  phone.send({RequestKind::WatchList, "lists-1"});
  EXPECT_EQ(phone.ledger.verdict(0, true), Verdict::Lost);
  for (int n = 0; n < 3; ++n) {
    phone.event("conversation.snapshot", {{"request_id", "watch-1"}}, 10);
    phone.event("conversation.list.snapshot", {{"request_id", "lists-1"}}, 10);
  }
  EXPECT_EQ(phone.ledger.verdict(0, true), Verdict::Once);
  EXPECT_EQ(phone.ledger.verdict(1, true), Verdict::Once);
  // A task's refresh pages under its own id answer no request.
  phone.send({RequestKind::TaskCreate, "task-1"});
  // The id matches the task, but a page isn't the task's end, so the request stays unanswered.
  phone.event("conversation.snapshot", {{"request_id", "task-1"}}, 10);
  EXPECT_EQ(phone.last(true), Verdict::Lost);
}

// An approval is owed once the desktop acknowledged it, while its task lives on.
TEST(SoakLedger, AnApprovalIsOwedWhileItsTaskLivesAfterTheDesktopTookIt) {
  // `now` is the verdict while answers may still come and `at_the_end` the one when none can. They
  // differ just where the task is still open, with Waiting turning into Lost.
  struct Case {
    const char* name;
    std::function<void(Phone&)> after;  // from t = 1,000 ms, the approval sent and queued
    Verdict now;
    Verdict at_the_end;
  };
  const json::object started{
      {"task_id", "task-1"}, {"call_id", "c9"}, {"tool_name", kApprovedTool}};
  const json::object ended{{"task_id", "task-1"}};
  const json::object restarted{{"task_id", "task-1"}, {"error_code", "desktop_restarted"}};
  const Case cases[] = {
      {"the tool starts", [&](Phone& p) { p.event("tool.started", started, 2'000); }, Verdict::Once,
       Verdict::Once},
      {"the tool starts twice",
       [&](Phone& p) {
         // The same call starts twice. The approved tool may run once per approval, so the second
         // start makes it Twice.
         p.event("tool.started", started, 2'000);
         p.event("tool.started", started, 3'000);
       },
       Verdict::Twice, Verdict::Twice},
      {"taken, then the task goes on past the grace and ends without it",
       [&](Phone& p) {
         // This event answers nothing; its default ack covers the approval, so the grace runs from
         // 2,000 to 32,000. The task then lives until 32,001, long enough that the approval was
         // owed.
         p.event("message.delta", {{"task_id", "task-1"}}, 2'000);
         p.event("task.completed", ended, 2'000 + kGraceMs + 1);
       },
       Verdict::Lost, Verdict::Lost},
      {"taken, then the desktop killed within the grace",
       [&](Phone& p) {
         // Acknowledged at 2,000 and killed at 7,000, so the desktop had 5 of its 30 seconds and
         // owes nothing. The kill decides this, not the failure event that follows at 9,000.
         p.event("message.delta", {{"task_id", "task-1"}}, 2'000);
         p.ledger.desktop_killed(7'000);
         p.event("task.failed", restarted, 9'000);
       },
       Verdict::Void, Verdict::Void},
      {"taken, then the desktop killed past the grace",
       [&](Phone& p) {
         // The same story with the kill at 32,001, one millisecond past the grace, so the missing
         // answer is Lost even though the desktop died.
         p.event("message.delta", {{"task_id", "task-1"}}, 2'000);
         p.ledger.desktop_killed(2'000 + kGraceMs + 1);
         p.event("task.failed", restarted, 40'000);
       },
       Verdict::Lost, Verdict::Lost},
      {"never taken before the task ended",
       [&](Phone& p) { p.event("task.failed", restarted, 9'000, 1); }, Verdict::Void,
       Verdict::Void},
      {"taken, the task still waiting", [&](Phone& p) { p.event("message.delta", ended, 2'000); },
       Verdict::Waiting, Verdict::Lost},
      {"not taken, the task still waiting",
       [&](Phone& p) { p.event("message.delta", ended, 2'000, 1); }, Verdict::Waiting,
       Verdict::Lost},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The shared opening: the task takes phone sequence 1, its prompt arrives at 500, and the
    // approval takes sequence 2. That is why an ack of 1 in the cases leaves the approval untaken.
    Phone phone;
    phone.send({RequestKind::TaskCreate, "task-1"});
    phone.event("approval.required", {{"task_id", "task-1"}, {"approval_id", "a1"}}, 500);
    const auto prompts = phone.ledger.new_prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].approval_id, "a1");
    EXPECT_EQ(prompts[0].session_id, "tasks");
    // Asking for prompts hands them over, so a second call without new events is empty and no
    // prompt gets approved twice.
    EXPECT_TRUE(phone.ledger.new_prompts().empty());
    phone.send({RequestKind::Approval, "a1", "task-1", "a1", 1'000});
    c.after(phone);
    EXPECT_EQ(phone.last(false), c.now);
    EXPECT_EQ(phone.last(true), c.at_the_end);
  }
}

// The same rule as for approvals, except that the answer is the task's own end, and just an end
// with the cancelled code counts.
TEST(SoakLedger, ACancelIsOwedWhileItsTaskLivesAfterTheDesktopTookIt) {
  const json::object cancelled{{"task_id", "task-1"}, {"error_code", "task_cancelled"}};
  const json::object completed{{"task_id", "task-1"}};
  struct Case {
    const char* name;
    std::string end;
    json::object payload;
    double at_ms;
    std::optional<std::uint64_t> ack;
    Verdict verdict;
  };
  const Case cases[] = {
      {"the task ends cancelled", "task.failed", cancelled, 2'000, std::nullopt, Verdict::Once},
      {"it goes on past the grace", "task.completed", completed, 2'000 + kGraceMs + 1000,
       std::nullopt, Verdict::Lost},
      {"it ends first", "task.completed", completed, 2'000, 1, Verdict::Void},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Phone phone;
    phone.send({RequestKind::TaskCreate, "task-1"});
    phone.send({RequestKind::Cancel, "task-1", "task-1"});
    // This event sets when the cancel is taken. With the default ack that is 1,000, so the grace
    // ends at 31,000 and a completion at 33,000 means Lost; with an ack of 1 the cancel at
    // sequence 2 is never taken, hence Void.
    phone.event("message.delta", completed, 1'000, c.ack);
    phone.event(c.end, c.payload, c.at_ms, c.ack);
    EXPECT_EQ(phone.last(true), c.verdict);
  }
}

TEST(SoakLedger, RepeatedEventsTasksEndedTwiceAndMissingStreamItemsAreCounted) {
  Phone phone;
  phone.send({RequestKind::TaskCreate, "task-1"});
  phone.send({RequestKind::TaskCreate, "task-2"});
  phone.send({RequestKind::TaskCreate, "task-3"});
  // Three items are promised but calls b0 and b1 are the ones that complete, so one is missing.
  // The repeated completion of b1 doesn't stand in for the third.
  phone.ledger.expect_stream("task-1", 3);
  const auto tool = [&](const std::string& type, const std::string& call) {
    phone.event(type, {{"task_id", "task-1"}, {"call_id", call}, {"tool_name", kStreamTool}}, 10);
  };
  tool("tool.started", "b0");
  tool("tool.completed", "b0");
  tool("tool.started", "b1");
  tool("tool.started", "b1");
  tool("tool.completed", "b1");
  tool("tool.completed", "b1");
  phone.event("task.completed", {{"task_id", "task-1"}}, 10);
  // Both ends of task-2 share an event id under different sequences. That counts as one repeated
  // id, yet both still count as events and as ends, so the task ended twice.
  phone.event("task.completed", {{"task_id", "task-2"}}, 10, std::nullopt, "same");
  phone.event("task.failed", {{"task_id", "task-2"}, {"error_code", "task_cancelled"}}, 10,
              std::nullopt, "same");
  // Just task-3 is still live; ending twice doesn't take task-2 off the count twice.
  EXPECT_EQ(phone.ledger.live_tasks(), 1u);

  const auto t = phone.ledger.tally(true);
  // Six tool events and three task ends. The two repeated tool events are the second start and the
  // second completion of b1.
  EXPECT_EQ(t.events, 9u);
  EXPECT_EQ(t.repeated_event_ids, 1u);
  EXPECT_EQ(t.repeated_tool_events, 2u);
  EXPECT_EQ(t.missing_stream_items, 1u);
  EXPECT_EQ(t.tasks, 3u);
  EXPECT_EQ(t.tasks_ended_once, 1u);
  EXPECT_EQ(t.tasks_ended_twice, 1u);
  EXPECT_EQ(t.tasks_open, 1u);
  // Only a task's first end is filed here, so task-2 adds to "task.completed" and its later
  // failure isn't counted.
  EXPECT_EQ(t.ends.at("task.completed"), 2u);
  EXPECT_EQ(t.requests.at(RequestKind::TaskCreate).twice, 1u);
  EXPECT_EQ(t.requests.at(RequestKind::TaskCreate).lost, 1u);
  EXPECT_EQ(t.twice_ids, std::vector<std::string>{"task.create task-2"});
  EXPECT_EQ(t.lost_ids, std::vector<std::string>{"task.create task-3"});
}

TEST(SoakLedger, RequestsMeetTheirSequencesInOrderAndPendingFramesAreCounted) {
  SoakLedger ledger(kGraceMs);
  ledger.sent({RequestKind::Untracked, "cancel"});
  ledger.sent({RequestKind::OlderList, "bad"});
  ledger.sent({RequestKind::Approval, "a1", "task-1", "a1"});
  ledger.take(json::object{{"queued", json::object{{"sequence", 1}}}}, 0);
  // A refusal uses up the turn of the second request. Without that, sequence 2 would go to the
  // refused request and the approval would never be matched. The next "queued" line also shows the
  // array form.
  ledger.take(json::object{{"error", "conversation.list.request: invalid"}}, 0);
  ledger.take(json::object{{"queued", json::array{json::object{{"sequence", 2}}}}}, 0);
  EXPECT_EQ(ledger.phone_pending(), 2u);
  ledger.take(json::object{{"accepted", json::object{{"sequence", 1}}}}, 0);
  EXPECT_EQ(ledger.phone_pending(), 1u);
  // The desktop's ack of the approval, with no answer: owed from then on.
  ledger.take(json::object{{"event", json::object{{"event_id", "d1"},
                                                  {"type", "device.online"},
                                                  {"payload", json::object{}}}},
                           {"frame", json::object{{"sequence", 1}, {"ack", 2}}}},
              100);
  EXPECT_EQ(ledger.phone_pending(), 0u);
  // The ack came at 100, so the grace ended at 30,100 and this kill is one millisecond past it.
  // The approval is therefore Lost even in a tally that isn't final.
  ledger.desktop_killed(100 + kGraceMs + 1);
  const auto t = ledger.tally(false);
  EXPECT_EQ(t.phone_refused, 1u);
  // Neither the untracked request nor the refused one counts as sent, which leaves the approval.
  EXPECT_EQ(t.all.sent, 1u);
  EXPECT_EQ(t.all.lost, 1u);
}

// The arguments of update are the time, whether the link is clean, whether something waits, and
// the progress count.
TEST(FrozenWatch, AFreezeIsCountedOnceAfterTheLimitOnACleanLinkWithSomethingWaiting) {
  FrozenWatch watch(60'000);
  watch.update(0, false, true, 5);  // faulty: nothing counts
  watch.update(59'000, false, true, 5);
  watch.update(60'000, true, true, 5);  // clean from here
  watch.update(119'000, true, true, 5);
  EXPECT_EQ(watch.frozen(), 0u);
  // Clean since 60,000, so this is exactly the limit, which already counts; 59,000 ms at the
  // update before did not.
  watch.update(120'000, true, true, 5);
  watch.update(200'000, true, true, 5);
  EXPECT_EQ(watch.frozen(), 1u);
  watch.update(201'000, true, true, 6);  // moved: a later freeze counts again
  watch.update(262'000, true, true, 6);
  EXPECT_EQ(watch.frozen(), 2u);
  watch.update(263'000, true, false, 6);  // nothing waits: not frozen
  watch.update(400'000, true, false, 6);
  EXPECT_EQ(watch.frozen(), 2u);
  // The time kept is that of the update that noticed the freeze: 262,000, although the limit ran
  // out at 261,000.
  EXPECT_EQ(watch.at_ms(), (std::vector<double>{120'000, 262'000}));
}

TEST(ResourceTrend, TheSlopeIsSharedByEveryLifeAfterItsWarmUp) {
  std::vector<UsageSample> samples;
  // Two lives at different levels, each growing 10 units an hour after a warm-up spike.
  for (std::size_t life = 0; life < 2; ++life) {
    // The spike at time 0 lies before the warm-up and must not reach the slope or the mean.
    samples.push_back({life, 0, 1'000});
    for (double minute = 5; minute <= 10; minute += 1)
      samples.push_back({life, minute * 60'000, 100.0 * (life + 1) + minute / 6});
  }
  const auto t = trend(samples, 5 * 60'000);
  ASSERT_TRUE(t);
  EXPECT_NEAR(t->per_hour, 10, 1e-9);
  // The sample at exactly 5 minutes counts, so each life gives six, from minute 5 to minute 10.
  EXPECT_EQ(t->samples, 12u);
  // The percentage is taken of the mean of the kept samples: 150 across the two levels plus 7.5 /
  // 6 of growth is 151.25, so about 6.6 percent an hour.
  EXPECT_NEAR(t->percent_per_hour, 10 / (150 + 7.5 / 6) * 100, 1e-9);
  // The last sample is at 10 minutes, so an 11 minute warm-up leaves nothing to fit and there is
  // no trend.
  EXPECT_FALSE(trend(samples, 11 * 60'000));
}

}  // namespace
}  // namespace link_soak
