#include "page_recovery.hpp"

#include <utility>

namespace fw::detail {

PageRecoveryRunner::PageRecoveryRunner(WebKitWebView* view, std::string start_uri,
                                       std::string error_uri, const PageRecovery& options,
                                       std::function<void(const PageEnd&)> on_end)
    : view_(view),
      start_uri_(std::move(start_uri)),
      error_uri_(std::move(error_uri)),
      policy_(options, !error_uri_.empty()),
      on_end_(std::move(on_end)) {}

PageRecoveryRunner::~PageRecoveryRunner() {
  if (timer_) g_source_remove(timer_);
}

void PageRecoveryRunner::ended(WebKitWebProcessTerminationReason reason) {
  // An end the application asked for is its own business.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const AfterEnd next = policy_.ended(std::chrono::steady_clock::now());
  const PageEnd end{reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEndReason::MemoryLimit
                                                                       : PageEndReason::Crashed,
                    next.action};
  if (on_end_) on_end_(end);
  if (timer_) g_source_remove(std::exchange(timer_, 0));
  switch (end.action) {
    case PageEndAction::Reload:
      timer_ = g_timeout_add(static_cast<guint>(next.pause.count()), on_pause_over, this);
      break;
    case PageEndAction::ErrorPage:
      webkit_web_view_load_uri(view_, error_uri_.c_str());
      break;
    case PageEndAction::Nothing:
      break;
  }
}

gboolean PageRecoveryRunner::on_pause_over(gpointer self) {
  auto* me = static_cast<PageRecoveryRunner*>(self);
  me->timer_ = 0;
  webkit_web_view_load_uri(me->view_, me->start_uri_.c_str());
  return G_SOURCE_REMOVE;
}

}  // namespace fw::detail
