#include "webview_window.hpp"

#include <boost/json/serialize.hpp>

#include "bridge_script.hpp"

namespace fw::detail {

namespace {

// Answers one bridge message; lives on the main thread. Reply answers every call, even one
// whose last copy went unanswered, so the WebKit reply is always returned and released.
class ScriptReplySink final : public Reply::Sink {
 public:
  ScriptReplySink(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~ScriptReplySink() override {
    if (answered_) webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }

  void deliver(bool ok, Json value) override {
    if (answered_) return;
    answered_ = true;
    boost::json::object answer;
    answer["ok"] = ok;
    answer[ok ? "value" : "error"] = std::move(value);
    const std::string text = boost::json::serialize(answer);
    JSCValue* js = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, js);
    g_object_unref(js);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

std::string json_string_literal(const std::string& text) {
  return boost::json::serialize(boost::json::value(text));
}

}  // namespace

WebviewWindow::WebviewWindow(WebKitWebContext* web_context, GtkApplication* gtk_app,
                             WindowOptions options, std::string start_uri, bool automation,
                             const std::string& bridge_key, GdkPixbuf* icon,
                             MessageHandler on_message)
    : options_(std::move(options)), on_message_(std::move(on_message)) {
  content_ = webkit_user_content_manager_new();
  // The bridge first, then the application's own script: both before the page's scripts.
  const std::string bridge = bridge_script(bridge_key);
  const std::string* sources[] = {&bridge, &options_.init_script};
  for (const std::string* source : sources) {
    if (source->empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler,
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::hostBridge",
                   G_CALLBACK(on_script_message), this);

  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                   content_, "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // The page never navigates, so a back-forward cache would only hold a copy of it.
  webkit_settings_set_enable_page_cache(settings, FALSE);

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
  const char* uri = webkit_web_view_get_uri(me->view_);
  message.page_uri = uri ? uri : "";
  message.window_label = me->options_.label;
  message.sink = std::make_shared<ScriptReplySink>(reply, jsc_value_get_context(value));
  me->on_message_(std::move(message));
  return TRUE;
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
  eval("window.__hostBridgeDispatch&&window.__hostBridgeDispatch(" + json_string_literal(event) +
       "," + boost::json::serialize(payload) + ")");
}

}  // namespace fw::detail
