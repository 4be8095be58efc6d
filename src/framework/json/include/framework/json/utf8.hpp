#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fw::text {

// Scalar values of strict UTF-8 (no overlongs, no surrogates), or nothing for invalid text.
std::optional<std::vector<char32_t>> decode_utf8(std::string_view text);
// The number of scalar values of strict UTF-8, without keeping them.
std::optional<std::size_t> count_utf8(std::string_view text);

// The scalar value of strict UTF-8 that starts at text[at], and its length in bytes; nothing
// when no well-formed sequence starts there (or `at` is past the end).
struct Scalar {
  char32_t value = 0;
  std::size_t length = 0;
};
std::optional<Scalar> scalar_at(std::string_view text, std::size_t at);

// Unicode White_Space.
bool is_white_space(char32_t c);

}  // namespace fw::text
