#pragma once

#include <chrono>
#include <deque>
#include <optional>

#include "framework/window.hpp"

namespace fw::detail {

// Counts the restarts of a page in a sliding period, so a page that keeps ending is not started
// for ever, and spaces them out: each restart within the period waits twice as long as the one
// before it, so ends brought about from outside (a navigation that kills the web process) cannot
// spend the budget in a burst.
class RestartBudget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  RestartBudget(int restarts, std::chrono::milliseconds period, std::chrono::milliseconds pause)
      : restarts_(restarts), period_(period), pause_(pause) {}

  // An end at `now`: the pause before the restart that may follow it (which is then counted), or
  // nothing once the budget is spent.
  std::optional<std::chrono::milliseconds> take(TimePoint now);

 private:
  int restarts_;
  std::chrono::milliseconds period_;
  std::chrono::milliseconds pause_;
  std::deque<TimePoint> taken_;
};

// What follows an end of a window's web process, and after how long.
struct AfterEnd {
  PageEndAction action;
  std::chrono::milliseconds pause{0};
};

// The page again while the budget lasts, else the error page, asked for once: an end while it is
// asked for (loading, shown, or ended before it could commit) leaves the window empty, so a
// process that cannot live never loops. The start page committing again (the error page's
// Reload) lets the error page be shown at a later end.
class PageRecoveryPolicy {
 public:
  PageRecoveryPolicy(const PageRecovery& options, bool has_error_page)
      : budget_(options.restarts, options.period, options.pause), has_error_page_(has_error_page) {}

  AfterEnd ended(RestartBudget::TimePoint now);
  void committed(bool error_page) { error_page_asked_ = error_page; }

 private:
  RestartBudget budget_;
  bool has_error_page_;
  bool error_page_asked_ = false;
};

}  // namespace fw::detail
