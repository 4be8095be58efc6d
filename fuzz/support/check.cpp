/*
 * Turns a failed check into a process abort, after writing the condition, its place and the detail
 * to stderr, and tests whether an error text is one a catalogue allows.
 */
#include "check.hpp"

#include <cstdio>
#include <cstdlib>

namespace fuzz {

void broken(const char* what, const char* file, int line, std::string_view detail) {
  std::fprintf(stderr, "\n==fuzz== broken promise at %s:%d: %s\n==fuzz== %.*s\n", file, line, what,
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

bool ErrorCatalog::knows(std::string_view text) const {
  for (std::string_view f : fixed) {
    if (text == f) return true;
  }
  for (const auto& [prefix, names] : named) {
    if (!text.starts_with(prefix)) continue;
    // The name must be the whole remainder: "invalid " with "type" accepts "invalid type" but not
    // "invalid types".
    for (std::string_view name : names) {
      if (text.substr(prefix.size()) == name) return true;
    }
  }
  return false;
}

}  // namespace fuzz
