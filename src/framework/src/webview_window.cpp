#include "webview_window.hpp"

#include <boost/json/serialize.hpp>

#include <tenvora/developer_tools.hpp>

#include "bridge_script.hpp"
#include "framework/bridge_answer.hpp"
#include "page_scripts.hpp"

namespace fw::detail {

namespace {

// Answers one bridge message; lives on the main thread. Reply answers every call, even one
// whose last copy went unanswered, so the WebKit reply is always returned and released.
class ScriptReplySink final : public BridgeAnswerSink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplySink() override {
    if (answered_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

 private:
  void send(const std::string& text) override {
    if (answered_) return;
    answered_ = true;
    JSCValue* js = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, js);
    g_object_unref(js);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

std::string json_string_literal(const std::string& text) {
  return boost::json::serialize(boost::json::value(text));
}

}  // namespace

WebviewWindow::WebviewWindow(WebKitWebContext* web_context, GtkApplication* gtk_app,
                             WindowOptions options, const std::string& scheme, bool automation,
                             GdkPixbuf* icon, MessageHandler on_message)
    : options_(std::move(options)),
      scheme_(scheme),
      on_message_(std::move(on_message)),
      gate_(new_bridge_key) {
  content_ = webkit_user_content_manager_new();
  install_page_scripts(content_, scheme_, gate_.next_key(), options_.init_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::hostBridge",
                   G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                   content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  // The inspector ("Inspect Element") reads the token and drives the bridge: test builds only.
  webkit_settings_set_enable_developer_extras(settings, TENVORA_DEVELOPER_TOOLS() ? TRUE : FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page never navigates, so a back-forward cache would only hold a copy of it.
  webkit_settings_set_enable_page_cache(settings, FALSE);

  const std::string own_pages = scheme_ + "://localhost/";
  const std::string start_uri = own_pages + options_.page;
  const std::string error_uri =
      options_.recovery.error_page.empty() ? "" : own_pages + options_.recovery.error_page;
  guard_ = std::make_unique<NavigationGuard>(view_, scheme_, start_uri, options_.outside);
  recovery_ = std::make_unique<PageRecoveryRunner>(view_, start_uri, error_uri, options_.recovery,
                                                   options_.on_page_ended);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  window_ = GTK_WINDOW(gtk_application_window_new(gtk_app));
  gtk_window_set_title(window_, options_.title.c_str());
  gtk_window_set_default_size(window_, options_.width, options_.height);
  if (options_.min_width > 0 || options_.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = options_.min_width;
    hints.min_height = options_.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (icon) gtk_window_set_icon(window_, icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  // A page (or an automation session) asking to close is a close request like the button.
  g_signal_connect(
      view_, "close",
      G_CALLBACK(+[](WebKitWebView*, gpointer self) { on_delete(nullptr, nullptr, self); }), this);

  webkit_web_view_load_uri(view_, start_uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
}

WebviewWindow::~WebviewWindow() {
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  recovery_.reset();
  guard_.reset();
  g_object_unref(content_);
}

gboolean WebviewWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<WebviewWindow*>(self);
  const bool keep = me->options_.on_event && me->options_.on_event(WindowEvent::CloseRequested);
  return keep ? TRUE : FALSE;
}

gboolean WebviewWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                          WebKitScriptMessageReply* reply, gpointer self) {
  auto* me = static_cast<WebviewWindow*>(self);
  PageMessage message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    message.text = text;
    g_free(text);
  }
  // Judged by the document the view holds, not by its address, which changes as soon as a load
  // starts, while the old document still runs.
  message.key = me->gate_.document_key();
  message.honoured = me->gate_.honoured();
  message.window_label = me->options_.label;
  message.sink = std::make_shared<ScriptReplySink>(reply, jsc_value_get_context(value));
  me->on_message_(std::move(message));
  return TRUE;
}

void WebviewWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<WebviewWindow*>(self);
  // The address of the load under way at its start and redirects (of the committed document still,
  // when the page started the load), of the new document at its commit.
  const char* uri = webkit_web_view_get_uri(view);
  const bool own_page = uri && is_app_page(uri, me->scheme_);
  switch (event) {
    case WEBKIT_LOAD_STARTED:
    case WEBKIT_LOAD_REDIRECTED:
      // The gate first: stopping a load may report its failure before the guard returns.
      me->gate_.load_started(own_page);
      me->guard_->load_started(uri);
      break;
    case WEBKIT_LOAD_COMMITTED:
      me->gate_.committed(own_page);
      // The scripts of the next document carry its own key.
      install_page_scripts(me->content_, me->scheme_, me->gate_.next_key(),
                           me->options_.init_script);
      me->recovery_->committed(uri);
      me->guard_->committed(uri);
      break;
    case WEBKIT_LOAD_FINISHED:
      break;
  }
}

gboolean WebviewWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*,
                                       gpointer self) {
  auto* me = static_cast<WebviewWindow*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) {
    me->gate_.load_failed();
    me->guard_->load_failed(uri);
  }
  // No error page of WebKit's: it would be a document of no origin of ours in the window.
  return TRUE;
}

void WebviewWindow::on_web_process_terminated(WebKitWebView*,
                                              WebKitWebProcessTerminationReason reason,
                                              gpointer self) {
  auto* me = static_cast<WebviewWindow*>(self);
  me->gate_.document_gone();
  me->recovery_->ended(reason);
}

void WebviewWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
}
void WebviewWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}
void WebviewWindow::unminimize() {
  gtk_window_deiconify(window_);
}
void WebviewWindow::focus() {
  gtk_window_present(window_);
}
bool WebviewWindow::visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_));
}

void WebviewWindow::eval(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

bool WebviewWindow::start_drag() {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!gdk_window) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return false;
  GdkModifierType mask{};
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return false;
  gtk_window_begin_move_drag(window_, 1, x, y, GDK_CURRENT_TIME);
  return true;
}

void WebviewWindow::emit(const std::string& event, const Json& payload) {
  // Events carry what only the application's page may see (the pairing code among them): none
  // goes into another document, such as an empty one a redirect committed before it could be
  // refused. The script checks again where it runs, as a document may commit between this check
  // and the evaluation; `location` cannot be redefined by a page.
  if (!gate_.app_document()) return;
  eval("if(location.protocol===" + json_string_literal(scheme_ + ":") +
       "&&location.host===\"localhost\"&&window.__hostBridgeDispatch)window.__hostBridgeDispatch(" +
       json_string_literal(event) + "," + boost::json::serialize(payload) + ")");
}

}  // namespace fw::detail
