#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Guards applied to agent-server text before it goes into an event for the phone.
namespace tenvora_remote_transport {

// Budgets of texts that reach the phone.
inline constexpr std::size_t kBoundedJsonMaxChars = 49'152;
inline constexpr std::size_t kBoundedJsonMaxEscapedBytes = 40'960;
inline constexpr std::string_view kTruncatedJson = R"({"truncated":true})";
inline constexpr std::size_t kWireIdMaxChars = 128;

// What a character costs inside a JSON string: 2 for a short escape, 6 for a \u escape, else its
// UTF-8 length. A NUL or a byte that is not UTF-8 is written as U+FFFD and costs 3.
std::size_t escaped_cost(char32_t character);

// The length in bytes of the longest prefix of `text` holding at most `max_chars` characters
// whose escaped costs sum to at most `max_escaped_bytes`; always a cut between characters, so
// consecutive cuts of the rest split a long text into pieces without losing any of it.
// 0 when the first character alone is over the budget (or either budget is 0).
std::size_t text_cut(std::string_view text, std::size_t max_chars, std::size_t max_escaped_bytes);

// The prefix of `text_cut`, with NUL and bytes that are not UTF-8 turned into U+FFFD; a single
// space when nothing fits. Never longer than `max_escaped_bytes` bytes (a space aside).
std::string bounded_text(std::string_view text, std::size_t max_chars,
                         std::size_t max_escaped_bytes);

// The JSON text unchanged when it parses strictly and is small enough to carry as a JSON string,
// else {"truncated":true}.
std::string bounded_json(std::string text);

// Only ASCII letters, digits, "-", "." and "_", at most 128 of them; the fallback (as given)
// when none is left.
std::string safe_wire_id(std::string_view text, std::string_view fallback);

}  // namespace tenvora_remote_transport
