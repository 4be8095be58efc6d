#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "framework/navigation.hpp"

namespace fw::detail {

// Keeps a view's main frame on the application's own pages. WebKit does not say which frame a
// navigation targets, so navigations are let through and the main frame's loads are watched: one
// the application starts (as "Open Link" does) is stopped as it starts; one the page starts shows
// its address only at its response, which is refused; either ends as a failed load, whose address
// goes to the system's opener when that takes it. A document of another origin that commits all
// the same gives way to the start page. New windows go to the opener too, downloads are refused,
// and the context menu keeps no item that would open or save a link elsewhere.
class NavigationGuard {
 public:
  NavigationGuard(WebKitWebView* view, std::string scheme, std::string start_uri,
                  OutsideLinks outside);
  ~NavigationGuard();
  NavigationGuard(const NavigationGuard&) = delete;
  NavigationGuard& operator=(const NavigationGuard&) = delete;

  // A main-frame load started or was redirected to `uri`.
  void load_started(const char* uri);
  // A main-frame load failed before its commit: refused, stopped, or of an address WebKit cannot
  // load (mailto).
  void load_failed(const char* uri);
  // A document committed in the main frame; one of another origin gives way to the start page.
  void committed(const char* uri);

 private:
  // The opener takes the address, or nothing happens.
  void hand_out(std::string_view uri);

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer);

  WebKitWebView* view_;
  std::string scheme_;
  std::string start_uri_;
  OutsideLinks outside_;
  // The load stopped as it started: its failure was dealt with then.
  std::string stopped_;
};

}  // namespace fw::detail
