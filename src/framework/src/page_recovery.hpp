#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/window.hpp"
#include "restart_budget.hpp"

namespace fw::detail {

// Brings a view's page back after its web process ended by itself: WebKit leaves the view empty
// and does not load anything again on its own.
class PageRecoveryRunner {
 public:
  PageRecoveryRunner(WebKitWebView* view, std::string start_uri, std::string error_uri,
                     const PageRecovery& options, std::function<void(const PageEnd&)> on_end);
  ~PageRecoveryRunner();
  PageRecoveryRunner(const PageRecoveryRunner&) = delete;
  PageRecoveryRunner& operator=(const PageRecoveryRunner&) = delete;

  void committed(const char* uri) {
    policy_.committed(uri && !error_uri_.empty() && error_uri_ == uri);
  }
  void ended(WebKitWebProcessTerminationReason reason);

 private:
  static gboolean on_pause_over(gpointer self);

  WebKitWebView* view_;
  std::string start_uri_;
  std::string error_uri_;
  PageRecoveryPolicy policy_;
  std::function<void(const PageEnd&)> on_end_;
  guint timer_ = 0;
};

}  // namespace fw::detail
