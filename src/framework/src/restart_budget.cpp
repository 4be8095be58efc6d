#include "restart_budget.hpp"

namespace fw::detail {

bool RestartBudget::take(TimePoint now) {
  while (!taken_.empty() && now - taken_.front() >= period_) taken_.pop_front();
  if (static_cast<int>(taken_.size()) >= restarts_) return false;
  taken_.push_back(now);
  return true;
}

PageEndAction action_after_end(bool restart_allowed, bool has_error_page, bool error_page_ended) {
  if (restart_allowed) return PageEndAction::Reload;
  if (has_error_page && !error_page_ended) return PageEndAction::ErrorPage;
  return PageEndAction::Nothing;
}

}  // namespace fw::detail
