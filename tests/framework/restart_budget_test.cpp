/*
 * Checks how repeated page ends are answered, with time points passed in by the tests so that
 * nothing sleeps. RestartBudget::take either grants a pause or refuses, counting the restarts it
 * granted within a sliding period. PageRecoveryPolicy is driven by ends and commits: it asks for a
 * reload while restarts are left, then for the error page if there is one, then for nothing. Each
 * case runs its steps on a fresh object, as both keep state between calls.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "restart_budget.hpp"

namespace {

using namespace std::chrono_literals;
using fw::PageEndAction;
using fw::detail::PageRecoveryPolicy;
using fw::detail::RestartBudget;
using Pause = std::optional<std::chrono::milliseconds>;

TEST(RestartBudget, SoManyRestartsInAnyPeriodEachWaitingTwiceAsLong) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> ends;  // since the start
    std::vector<Pause> pauses;               // nothing: refused
  };
  // The pause is 1s doubled once for each granted restart still in the period. At 60s the end at
  // 0s has just left and those at 1s and 3s remain, so the pause is 1s * 2 * 2 = 4s. At 59s all
  // three remain, which spends the budget of 3.
  const Case cases[] = {
      {"three quick ends", {0s, 1s, 3s}, {1s, 2s, 4s}},
      {"the fourth within the period", {0s, 1s, 3s, 7s}, {1s, 2s, 4s, std::nullopt}},
      {"the fourth once the first has left the period, after the two still in it",
       {0s, 1s, 3s, 60s},
       {1s, 2s, 4s, 4s}},
      {"one second short of that", {0s, 1s, 3s, 59s}, {1s, 2s, 4s, std::nullopt}},
      {"refused ends are not counted",
       {0s, 1s, 3s, 7s, 8s, 60s},
       {1s, 2s, 4s, std::nullopt, std::nullopt, 4s}},
      {"a slow trickle never runs out nor slows down", {0s, 61s, 122s, 183s}, {1s, 1s, 1s, 1s}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartBudget budget(3, 60s, 1s);
    const RestartBudget::TimePoint start{};
    std::vector<Pause> pauses;
    for (const auto end : c.ends) pauses.push_back(budget.take(start + end));
    EXPECT_EQ(pauses, c.pauses);
  }
}

// Ends, and the window's commits between them, as the policy sees them.
enum class Happening { End, CommitStart, CommitError };

fw::PageRecovery recovery(std::chrono::milliseconds pause, int restarts,
                          std::chrono::milliseconds period) {
  fw::PageRecovery options;
  options.pause = pause;
  options.restarts = restarts;
  options.period = period;
  return options;
}

TEST(PageRecoveryPolicy, TheErrorPageIsAskedForOnceAndNeverInALoop) {
  struct Case {
    const char* what;
    bool has_error_page;
    std::vector<Happening> steps;
    std::vector<PageEndAction> actions;  // one per End
  };
  using enum Happening;
  using A = PageEndAction;
  // Every end comes at the same instant, so the three restarts never come back within a case.
  // Committing the error page does not let it be asked for again, while committing the start page
  // does.
  const Case cases[] = {
      {"restarts, then the error page, then nothing once it ended",
       true,
       {End, End, End, End, CommitError, End},
       {A::Reload, A::Reload, A::Reload, A::ErrorPage, A::Nothing}},
      {"an error page ending before its commit is not asked for again",
       true,
       {End, End, End, End, End, End},
       {A::Reload, A::Reload, A::Reload, A::ErrorPage, A::Nothing, A::Nothing}},
      {"the start page back (Reload) lets it be shown at the next end",
       true,
       {End, End, End, End, CommitError, CommitStart, End, CommitError, End},
       {A::Reload, A::Reload, A::Reload, A::ErrorPage, A::ErrorPage, A::Nothing}},
      {"no error page: nothing once the budget is spent",
       false,
       {End, End, End, End, End},
       {A::Reload, A::Reload, A::Reload, A::Nothing, A::Nothing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PageRecoveryPolicy policy(recovery(1s, 3, 60s), c.has_error_page);
    const RestartBudget::TimePoint now{};
    std::vector<PageEndAction> actions;
    for (const Happening step : c.steps) {
      if (step == End) actions.push_back(policy.ended(now).action);
      // The flag tells the policy which page was committed: true for the error page, false for the
      // start page.
      if (step != End) policy.committed(step == CommitError);
    }
    EXPECT_EQ(actions, c.actions);
  }
}

TEST(PageRecoveryPolicy, AReloadWaitsTheBudgetsPause) {
  PageRecoveryPolicy policy(recovery(250ms, 2, 10s), true);
  const RestartBudget::TimePoint start{};
  // The first restart waits the base pause, the second twice that, and the third end is past the
  // two restarts allowed in 10s.
  EXPECT_EQ(policy.ended(start).pause, 250ms);
  EXPECT_EQ(policy.ended(start + 1s).pause, 500ms);
  EXPECT_EQ(policy.ended(start + 2s).action, PageEndAction::ErrorPage);
}

}  // namespace
