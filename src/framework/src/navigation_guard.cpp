#include "navigation_guard.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

namespace fw::detail {

namespace {

// Items that would show a link or a medium in a window of its own, or save it.
constexpr WebKitContextMenuAction kDroppedItems[] = {
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK,
    WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK,
};

bool dropped(WebKitContextMenuItem* item) {
  return std::ranges::find(kDroppedItems, webkit_context_menu_item_get_stock_action(item)) !=
         std::end(kDroppedItems);
}

// The items to take out: the dropped ones, then separators left at an end or beside another.
std::vector<WebKitContextMenuItem*> items_to_remove(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> out;
  WebKitContextMenuItem* pending_separator = nullptr;
  bool after_item = false;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    if (dropped(item)) {
      out.push_back(item);
    } else if (webkit_context_menu_item_is_separator(item)) {
      if (!after_item || pending_separator) out.push_back(item);
      if (after_item && !pending_separator) pending_separator = item;
    } else {
      pending_separator = nullptr;
      after_item = true;
    }
  }
  if (pending_separator) out.push_back(pending_separator);
  return out;
}

bool is_blank_document(std::string_view uri) {
  return uri.starts_with("about:") && !uri.starts_with("about:srcdoc");
}

const char* request_uri(WebKitURIRequest* request) {
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  return uri ? uri : "";
}

}  // namespace

NavigationGuard::NavigationGuard(WebKitWebView* view, std::string scheme, std::string start_uri,
                                 OutsideLinks outside)
    : view_(view),
      scheme_(std::move(scheme)),
      start_uri_(std::move(start_uri)),
      outside_(std::move(outside)) {
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
}

NavigationGuard::~NavigationGuard() {
  g_signal_handlers_disconnect_by_data(view_, this);
}

void NavigationGuard::hand_out(std::string_view uri) {
  if (decide_navigation(uri, scheme_, outside_) == Navigation::OpenOutside)
    outside_.open(std::string(uri));
}

void NavigationGuard::load_started(const char* uri) {
  const std::string_view address = uri ? uri : "";
  if (is_app_page(address, scheme_)) return;
  stopped_ = address;
  webkit_web_view_stop_loading(view_);
  hand_out(address);
}

void NavigationGuard::load_failed(const char* uri) {
  const std::string_view address = uri ? uri : "";
  if (!stopped_.empty() && std::exchange(stopped_, {}) == address) return;
  hand_out(address);
}

void NavigationGuard::committed(const char* uri) {
  stopped_.clear();
  if (is_app_page(uri ? uri : "", scheme_)) return;
  webkit_web_view_load_uri(view_, start_uri_.c_str());
}

gboolean NavigationGuard::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                           WebKitPolicyDecisionType type, gpointer self) {
  auto* me = static_cast<NavigationGuard*>(self);
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      me->hand_out(request_uri(webkit_navigation_action_get_request(action)));
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const bool foreign_document =
          webkit_response_policy_decision_is_main_frame_main_resource(response) &&
          !is_app_page(request_uri(webkit_response_policy_decision_get_request(response)),
                       me->scheme_);
      // What WebKit cannot show it would save: no download leaves this window.
      if (foreign_document || !webkit_response_policy_decision_is_mime_type_supported(response))
        webkit_policy_decision_ignore(decision);
      else
        webkit_policy_decision_use(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      // An empty document commits at once, before its start could be stopped; frames never need
      // one (their first document is empty already, a srcdoc frame's is its own).
      if (is_blank_document(request_uri(webkit_navigation_action_get_request(action)))) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      // Subframes are the page's own; the main frame's loads are watched.
      return FALSE;
    }
    default:
      return FALSE;
  }
}

GtkWidget* NavigationGuard::on_create(WebKitWebView*, WebKitNavigationAction* action,
                                      gpointer self) {
  static_cast<NavigationGuard*>(self)->hand_out(
      request_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

gboolean NavigationGuard::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                          WebKitHitTestResult*, gpointer) {
  for (WebKitContextMenuItem* item : items_to_remove(menu)) webkit_context_menu_remove(menu, item);
  return FALSE;
}

}  // namespace fw::detail
