#pragma once

#include <functional>
#include <string>

namespace fw::detail {

// Which document of a view may call commands, from the view's main-frame load events: only a
// committed document of the application's own pages, while no load of another address is under
// way. Each document gets a bridge key of its own at its commit, so a document on its way out can
// never speak for the one that replaces it.
class DocumentGate {
 public:
  explicit DocumentGate(std::function<std::string()> make_key)
      : make_key_(std::move(make_key)), next_(make_key_()) {}

  // The key the bridge script of the next document carries.
  const std::string& next_key() const { return next_; }
  // The key of the committed document; empty when there is none.
  const std::string& document_key() const { return document_; }
  bool honoured() const { return app_document() && !foreign_load_; }
  // Whether the committed document is one of the application's own pages: the only one events
  // are delivered into. A load under way does not matter here: until it commits, that document
  // is the one shown.
  bool app_document() const { return !document_.empty() && app_document_; }

  // A main-frame load started or was redirected.
  void load_started(bool app_page) { foreign_load_ = !app_page; }
  // A load ended before its commit: the committed document stays.
  void load_failed() { foreign_load_ = false; }
  // A document committed with the scripts of `next_key()`; the next one gets a new key.
  void committed(bool app_page);
  // The web process ended and its document with it.
  void document_gone();

 private:
  std::function<std::string()> make_key_;
  std::string next_;
  std::string document_;
  bool app_document_ = false;
  bool foreign_load_ = false;
};

}  // namespace fw::detail
