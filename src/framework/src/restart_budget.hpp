#pragma once

#include <chrono>
#include <deque>

#include "framework/window.hpp"

namespace fw::detail {

// Counts the restarts of a page in a sliding period, so a page that keeps ending is not started
// for ever.
class RestartBudget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  RestartBudget(int restarts, std::chrono::milliseconds period)
      : restarts_(restarts), period_(period) {}

  // An end at `now`: true when a restart may follow it, which is then counted.
  bool take(TimePoint now);

 private:
  int restarts_;
  std::chrono::milliseconds period_;
  std::deque<TimePoint> taken_;
};

// What follows an end: the page again while the budget lasts, else the error page once; an error
// page that ends itself is not shown again, so a process that cannot live never loops.
PageEndAction action_after_end(bool restart_allowed, bool has_error_page, bool error_page_ended);

}  // namespace fw::detail
