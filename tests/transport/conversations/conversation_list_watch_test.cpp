/*
 * Checks the decisions behind following a conversation list, with plain values and hand-made
 * times, so that no server, thread or wait is involved. A watch recorded under a route and session
 * is later asked for its standing; that, together with the verdict on the phone's absence, decides
 * whether a cycle reads, skips or ends. A page that was read goes through the push policy, which
 * compares it with the last page confirmed as pushed. The tests share no mutable state, so they
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote_transport/conversations/list_watch_policy.hpp"
#include "tenvora_remote_transport/conversations/list_watch_registry.hpp"
#include "tenvora_remote_transport/router/conversation_events.hpp"

namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;
using Standing = ListWatchStanding;

ConversationPage page(std::string items, bool has_more = false, std::string older = "") {
  return ConversationPage{std::move(items), has_more, std::move(older)};
}

// The baseline for the push rows: has_more and the cursor are set to non-default values, so a row
// can change one field and keep the rest equal.
const ConversationPage kShown =
    page(R"([{"active":false,"conversation_id":"a","title":"A"}])", true, "30");

TEST(ListWatchPolicy, ReadsWhileItsRequestIsTheNewestSkipsWhileThePhoneIsAwayEndsOnceItIsGone) {
  using Phone = RouteAbsence::Verdict;
  using Step = ListWatchPolicy::Step;
  struct Case {
    Standing standing;
    Phone phone;
    Step step;
  };
  // The standing is weighed before the phone: with Standing::Own an absent phone only skips the
  // cycle, while with Standing::Gone the same absence ends it.
  const std::vector<Case> cases = {
      {Standing::Own, Phone::Present, Step::Read},
      {Standing::Own, Phone::Away, Step::Skip},
      {Standing::Own, Phone::Gone, Step::End},
      {Standing::Gone, Phone::Present, Step::End},
      {Standing::Gone, Phone::Away, Step::End},
      {Standing::LockBroken, Phone::Present, Step::End},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ListWatchPolicy::next(c.standing, c.phone), c.step)
        << static_cast<int>(c.standing) << " phone " << static_cast<int>(c.phone);
  }
}

TEST(RouteAbsence, OnlyTheDesktopsOwnReconnectionIsAPassingAbsence) {
  using namespace std::chrono_literals;
  using Phone = RouteAbsence::Verdict;
  // Time is an argument of judge(), so a minute passes here by adding to t0.
  const std::chrono::system_clock::time_point t0{};
  RouteAbsence absence;
  EXPECT_EQ(absence.judge(true, false, t0, 60s), Phone::Present);
  // The desktop reconnecting: away, for the limit at most.
  EXPECT_EQ(absence.judge(false, true, t0 + 1s, 60s), Phone::Away);
  // The absence began at t0 + 1s, so only 59 of the 60 seconds have passed.
  EXPECT_EQ(absence.judge(false, true, t0 + 60s, 60s), Phone::Away);
  // Being present clears the start of the absence. Were it kept, the next call at 62s would count
  // 61 seconds and give Gone.
  EXPECT_EQ(absence.judge(true, false, t0 + 61s, 60s), Phone::Present);
  // Counted afresh from the next reconnection.
  EXPECT_EQ(absence.judge(false, true, t0 + 62s, 60s), Phone::Away);
  // From 62s to 122s is exactly 60 seconds: reaching the limit already counts as Gone.
  EXPECT_EQ(absence.judge(false, true, t0 + 122s, 60s), Phone::Gone);
  // The phone itself away: gone at once.
  RouteAbsence fresh;
  // No time has passed at all, so the limit plays no part when the second flag is false.
  EXPECT_EQ(fresh.judge(false, false, t0, 60s), Phone::Gone);
}

TEST(ListWatchPolicy, PushesTheFirstPageAndThenOnlyChangedPages) {
  struct Case {
    const char* name;
    std::optional<ConversationPage> pushed_before;
    tenvora::Result<ConversationPage> read;
    bool pushes;
  };
  // Each changed row differs from kShown in a single field, so the comparison has to cover all
  // three. An empty first page is still pushed, because "[]" differs from having pushed nothing.
  const std::vector<Case> cases = {
      {"first page", std::nullopt, kShown, true},
      {"first page empty", std::nullopt, page("[]"), true},
      {"unchanged", kShown, kShown, false},
      {"title changed", kShown,
       page(R"([{"active":false,"conversation_id":"a","title":"B"}])", true, "30"), true},
      {"has_more changed", kShown, page(kShown.items_json, false, "30"), true},
      {"older cursor changed", kShown, page(kShown.items_json, true, "31"), true},
      {"agent server down", kShown, tenvora::fail("Local runtime is unavailable"), false},
      {"agent server down at first", std::nullopt, tenvora::fail("invalid local conversation list"),
       false},
  };
  for (const auto& c : cases) {
    // The policy remembers the last pushed page, so each row needs its own.
    ListWatchPolicy policy;
    if (c.pushed_before) {
      policy.pushed(*c.pushed_before);
    }
    const auto push = policy.push_for(c.read);
    EXPECT_EQ(push.has_value(), c.pushes) << c.name;
    // Testing c.pushes as well keeps value() away from the rows whose read is an error.
    if (push && c.pushes) {
      EXPECT_EQ(*push, c.read.value()) << c.name;
    }
  }
}

TEST(ListWatchPolicy, APageNotPushedIsNotRememberedAsShown) {
  ListWatchPolicy policy;
  policy.pushed(kShown);
  const auto changed = page("[]");
  ASSERT_TRUE(policy.push_for(changed));
  // Its push failed: nothing is remembered, and the next read offers it again.
  EXPECT_EQ(policy.last_pushed(), kShown);
  // push_for() only compares; pushed() is what stores a page. If the call above had stored it,
  // this one would return nothing.
  EXPECT_EQ(policy.push_for(changed), changed);
  // A read that fails in between forgets nothing either: the same page again is not pushed.
  EXPECT_FALSE(policy.push_for(tenvora::fail("Local runtime is unavailable")));
  EXPECT_FALSE(policy.push_for(kShown));
}

TEST(ConversationListWatchers, OnlyTheNewestRequestOfAKeyStandsAndOnlyItsWatcherRemovesIt) {
  ConversationListWatchers registry;
  const ListWatchKey key{"route-a", "phone"};
  // A key without an entry gives Gone, not an error.
  EXPECT_EQ(registry.standing(key, ListWatch{"req-1", 1}), Standing::Gone);

  const auto first = registry.record(key, "req-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->request_id, "req-1");
  EXPECT_EQ(registry.standing(key, *first), Standing::Own);
  const auto second = registry.record(key, "req-2");
  ASSERT_TRUE(second);
  EXPECT_EQ(registry.standing(key, *first), Standing::Gone);
  EXPECT_EQ(registry.standing(key, *second), Standing::Own);
  EXPECT_EQ(registry.size(), 1u);

  // The replaced watcher ends and leaves the newer entry in place.
  registry.release(key, *first);
  // release() removes the entry only if it is still the given watch. Otherwise the late end of
  // req-1 would drop req-2, whose watcher would then find itself Gone.
  EXPECT_EQ(registry.watched(key), "req-2");
  registry.release(key, *second);
  EXPECT_EQ(registry.watched(key), std::nullopt);
  EXPECT_EQ(registry.size(), 0u);
}

// The first page asked again under the same request id starts a new watcher: the older one is
// replaced as by any newer request, and its end removes nothing of the newer one.
TEST(ConversationListWatchers, TheSameRequestIdAskedAgainReplacesTheOlderWatcher) {
  ConversationListWatchers registry;
  const ListWatchKey key{"route-a", "phone"};
  const auto older = registry.record(key, "req-1");
  const auto newer = registry.record(key, "req-1");
  ASSERT_TRUE(older && newer);
  // The request ids are equal, so the number beside the id has to tell the two watches apart.
  EXPECT_NE(*older, *newer);
  EXPECT_EQ(registry.standing(key, *older), Standing::Gone);
  EXPECT_EQ(registry.standing(key, *newer), Standing::Own);
  registry.release(key, *older);
  EXPECT_EQ(registry.watched(key), "req-1");
  // watched() gives only the request id, which both watches share; the standing proves which of
  // them is left.
  EXPECT_EQ(registry.standing(key, *newer), Standing::Own);
  registry.release(key, *newer);
  EXPECT_EQ(registry.watched(key), std::nullopt);
}

TEST(ConversationListWatchers, KeysOfOtherRoutesAndSessionsAreIndependent) {
  ConversationListWatchers registry;
  // The first key shares its route with the second and its session with the third, so ignoring
  // either part would make two keys collide.
  const std::vector<ListWatchKey> keys = {
      {"route-a", "phone"}, {"route-a", "tablet"}, {"route-b", "phone"}};
  std::vector<ListWatch> watches;
  for (const auto& key : keys) {
    const auto watch = registry.record(key, "req-1");
    ASSERT_TRUE(watch);
    watches.push_back(*watch);
  }
  EXPECT_EQ(registry.size(), 3u);

  ASSERT_TRUE(registry.record(keys[0], "req-2"));
  EXPECT_EQ(registry.standing(keys[1], watches[1]), Standing::Own);
  EXPECT_EQ(registry.standing(keys[2], watches[2]), Standing::Own);
  // Both watches carry req-1, so this holds only if the numbers differ across keys too.
  EXPECT_EQ(registry.standing(keys[1], watches[2]), Standing::Gone);
  registry.release(keys[1], watches[1]);
  EXPECT_EQ(registry.watched(keys[0]), "req-2");
  EXPECT_EQ(registry.watched(keys[1]), std::nullopt);
  EXPECT_EQ(registry.watched(keys[2]), "req-1");
}

TEST(ConversationListAnswer, APageAnswersWithTheRequestedCursorAndAnyErrorWithTheFixedCode) {
  const protocol::ConversationListRequest request{"req-7", "30"};
  // The time is handed in and comes back unchanged in the snapshot.
  const auto answered = conversation_list_answer(request, kShown, 1'765'000'000'123);
  const auto* snapshot = std::get_if<protocol::ConversationListSnapshot>(&answered.value);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(*snapshot, (protocol::ConversationListSnapshot{"req-7", 1'765'000'000'123,
                                                           kShown.items_json, true, "30", "30"}));

  for (const char* error : {"invalid conversation list cursor", "Local runtime is unavailable",
                            "invalid local conversation list"}) {
    // The error text is dropped: three different causes give the same refusal, which holds just
    // the request id and the code.
    const auto failed = conversation_list_answer(request, tenvora::fail(error), 1);
    const auto* refusal = std::get_if<protocol::ConversationListFailed>(&failed.value);
    ASSERT_NE(refusal, nullptr) << error;
    EXPECT_EQ(*refusal,
              (protocol::ConversationListFailed{"req-7", "conversation_list_unavailable"}));
  }
}

}  // namespace
