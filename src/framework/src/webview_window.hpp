#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "document_gate.hpp"
#include "framework/window.hpp"
#include "navigation_guard.hpp"
#include "page_recovery.hpp"

namespace fw::detail {

struct PageMessage {
  std::string text;       // the JSON the bridge posted
  std::string key;        // the key of the committed document; empty when there is none
  bool honoured = false;  // a committed document of the application's own pages, no other load
  std::string window_label;
  std::shared_ptr<Reply::Sink> sink;
};

class WebviewWindow final : public Window {
 public:
  using MessageHandler = std::function<void(PageMessage)>;

  WebviewWindow(WebKitWebContext* web_context, GtkApplication* gtk_app, WindowOptions options,
                const std::string& scheme, bool automation, GdkPixbuf* icon,
                MessageHandler on_message);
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
  void replace_init_script(std::string init_script, std::string catch_up) override;

  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return window_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent event, gchar* uri, GError*,
                                 gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer self);

  // Only into the application's own committed document, never another (see emit).
  void eval_in_app_document(const std::string& script);

  WindowOptions options_;
  std::string catch_up_;  // run in each of the application's documents at its commit
  std::string scheme_;
  MessageHandler on_message_;
  DocumentGate gate_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::unique_ptr<NavigationGuard> guard_;
  std::unique_ptr<PageRecoveryRunner> recovery_;
};

}  // namespace fw::detail
