#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "framework/window.hpp"

namespace fw::detail {

struct PageMessage {
  std::string text;      // the JSON the bridge posted
  std::string page_uri;  // the top frame's address
  std::string window_label;
  std::shared_ptr<Reply::Sink> sink;
};

class WebviewWindow final : public Window {
 public:
  using MessageHandler = std::function<void(PageMessage)>;

  WebviewWindow(WebKitWebContext* web_context, GtkApplication* gtk_app, WindowOptions options,
                std::string start_uri, bool automation, const std::string& bridge_key,
                GdkPixbuf* icon, MessageHandler on_message);
  ~WebviewWindow() override;

  const std::string& label() const override { return options_.label; }
  void show() override;
  void hide() override;
  void unminimize() override;
  void focus() override;
  bool visible() const override;
  void eval(const std::string& script) override;
  bool start_drag() override;
  void emit(const std::string& event, const Json& payload) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  WindowOptions options_;
  MessageHandler on_message_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
};

}  // namespace fw::detail
