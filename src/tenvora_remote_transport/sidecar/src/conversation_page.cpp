/*
 * Checks for the two texts that select what is read: a page cursor, parsed as an unsigned 64-bit
 * decimal, and a conversation id.
 */
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

#include <algorithm>
#include <limits>

namespace tenvora_remote_transport {

std::optional<std::uint64_t> parse_page_cursor(std::string_view text) {
  // One leading "+" is accepted: "+20" reads as 20, "+" alone as none.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the value cannot wrap: after 1844674407370955161 a 5 still
    // fits, a 6 gives none.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool valid_conversation_id(std::string_view id) {
  if (id.empty() || id.size() > 128) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace tenvora_remote_transport
