#include "tenvora_remote_transport/jobs/stream_pieces.hpp"

#include "tenvora_remote_transport/sidecar/text_guards.hpp"

namespace tenvora_remote_transport {

std::vector<std::string> stream_pieces(std::string_view text, std::size_t max_chars,
                                       std::size_t max_bytes) {
  std::vector<std::string> pieces;
  while (!text.empty()) {
    const std::size_t cut = text_cut(text, max_chars, max_bytes);
    // Budgets too small for a single character cannot carry the text.
    if (cut == 0) break;
    pieces.push_back(bounded_text(text.substr(0, cut), max_chars, max_bytes));
    text.remove_prefix(cut);
  }
  return pieces;
}

}  // namespace tenvora_remote_transport
