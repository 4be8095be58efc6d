#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Prints what broke and aborts, so libFuzzer records the input as a crash.
[[noreturn]] void broken(const char* what, const char* file, int line, std::string_view detail);

// An error text that a reader may give: one of the fixed texts, or a prefix followed by one of
// the names (for texts such as "invalid " followed by a key).
struct ErrorCatalog {
  std::vector<std::string_view> fixed;
  std::vector<std::pair<std::string_view, std::vector<std::string_view>>> named;

  bool knows(std::string_view text) const;
};

}  // namespace fuzz

#define FUZZ_CHECK(condition, detail)                                           \
  do {                                                                          \
    if (!(condition)) ::fuzz::broken(#condition, __FILE__, __LINE__, (detail)); \
  } while (false)
