#include "restart_budget.hpp"

#include <algorithm>

namespace fw::detail {

std::optional<std::chrono::milliseconds> RestartBudget::take(TimePoint now) {
  while (!taken_.empty() && now - taken_.front() >= period_) taken_.pop_front();
  const auto earlier = static_cast<int>(taken_.size());
  if (earlier >= restarts_) return std::nullopt;
  taken_.push_back(now);
  return pause_ * (1LL << std::min(earlier, 20));
}

AfterEnd PageRecoveryPolicy::ended(RestartBudget::TimePoint now) {
  if (auto pause = budget_.take(now)) return {PageEndAction::Reload, *pause};
  if (!has_error_page_ || error_page_asked_) return {PageEndAction::Nothing};
  error_page_asked_ = true;
  return {PageEndAction::ErrorPage};
}

}  // namespace fw::detail
