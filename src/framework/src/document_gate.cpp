/*
 * A commit promotes the prepared key to the current document; losing the document leaves the
 * prepared key for the next.
 */
#include "document_gate.hpp"

#include <utility>

namespace fw::detail {

void DocumentGate::committed(bool app_page) {
  document_ = std::exchange(next_, make_key_());
  app_document_ = app_page;
  foreign_load_ = false;
}

void DocumentGate::document_gone() {
  document_.clear();
  app_document_ = false;
  foreign_load_ = false;
}

}  // namespace fw::detail
