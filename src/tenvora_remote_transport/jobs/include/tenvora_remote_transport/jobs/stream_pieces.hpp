#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tenvora_remote_transport {

// A streamed delta fits one event when it holds at most this many characters and costs at most
// this many bytes written inside a JSON string.
inline constexpr std::size_t kDeltaMaxChars = 16'384;
inline constexpr std::size_t kDeltaMaxBytes = 45'056;

// Cuts streamed text into consecutive pieces, each within both budgets, cut only between
// characters, joined giving the text back (a NUL comes out as U+FFFD, as the events carry it).
// An empty text gives no piece.
std::vector<std::string> stream_pieces(std::string_view text,
                                       std::size_t max_chars = kDeltaMaxChars,
                                       std::size_t max_bytes = kDeltaMaxBytes);

}  // namespace tenvora_remote_transport
