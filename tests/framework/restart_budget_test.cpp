#include <gtest/gtest.h>

#include <vector>

#include "restart_budget.hpp"

namespace {

using namespace std::chrono_literals;
using fw::PageEndAction;
using fw::detail::action_after_end;
using fw::detail::RestartBudget;

TEST(RestartBudget, AllowsSoManyRestartsInAnyPeriod) {
  struct Case {
    const char* what;
    std::vector<std::chrono::seconds> ends;  // since the start
    std::vector<bool> allowed;
  };
  const Case cases[] = {
      {"three quick ends", {0s, 1s, 2s}, {true, true, true}},
      {"the fourth within the period", {0s, 1s, 2s, 3s}, {true, true, true, false}},
      {"the fourth once the first has left the period",
       {0s, 1s, 2s, 60s},
       {true, true, true, true}},
      {"one second short of that", {0s, 1s, 2s, 59s}, {true, true, true, false}},
      {"refused ends are not counted",
       {0s, 1s, 2s, 3s, 4s, 60s},
       {true, true, true, false, false, true}},
      {"a slow trickle never runs out", {0s, 40s, 80s, 120s, 160s}, {true, true, true, true, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RestartBudget budget(3, 60s);
    const RestartBudget::TimePoint start{};
    std::vector<bool> allowed;
    for (const auto end : c.ends) allowed.push_back(budget.take(start + end));
    EXPECT_EQ(allowed, c.allowed);
  }
}

TEST(RestartBudget, WhatFollowsAnEnd) {
  struct Case {
    bool restart_allowed, has_error_page, error_page_ended;
    PageEndAction action;
  };
  const Case cases[] = {
      {true, true, false, PageEndAction::Reload},     {true, true, true, PageEndAction::Reload},
      {false, true, false, PageEndAction::ErrorPage}, {false, true, true, PageEndAction::Nothing},
      {false, false, false, PageEndAction::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.restart_allowed << c.has_error_page << c.error_page_ended);
    EXPECT_EQ(action_after_end(c.restart_allowed, c.has_error_page, c.error_page_ended), c.action);
  }
}

}  // namespace
