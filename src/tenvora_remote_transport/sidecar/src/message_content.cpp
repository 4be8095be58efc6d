/*
 * Reduces a raw message to an object with a role and bounded text, or to nothing when there is no
 * text to show. A recursive walk gathers strings from nested arrays and objects into one shared
 * buffer, under limits on depth, array length and size. The gathered text is then cut to its final
 * size and tested for blankness.
 */
#include "tenvora_remote_transport/sidecar/message_content.hpp"

#include <algorithm>
#include <boost/json/object.hpp>

#include "tenvora_remote_transport/sidecar/text_guards.hpp"

namespace tenvora_remote_transport {

namespace safe_message_content {

namespace {

constexpr unsigned kMaxDepth = 4;
constexpr std::size_t kMaxArrayParts = 32;
// The cut afterwards keeps at most 8,000 escaped bytes, and each character costs at least its
// own bytes, so nothing past these bytes (a split character's tail aside) can reach the phone.
constexpr std::size_t kKeptBytes = kMessageMaxEscapedBytes + 4;

// The newline between pieces goes in before the room is measured, so it counts too: with 10 bytes
// held, the next piece may add at most kKeptBytes - 11.
void append_text(std::string_view text, std::string& out) {
  if (!out.empty()) out.push_back('\n');
  const std::size_t room = out.size() < kKeptBytes ? kKeptBytes - out.size() : 0;
  out.append(text.substr(0, std::min(room, text.size())));
}

}  // namespace

// The content itself is depth 0, so values down to depth 4 are read and deeper ones are skipped
// silently. For [{"text":"hi"}] the array is depth 0, the object 1 and the string 2.
void collect(const boost::json::value& value, std::string& out, unsigned depth) {
  if (depth > kMaxDepth || out.size() >= kMessageMaxEscapedBytes) return;
  if (const auto* text = value.if_string()) {
    append_text(*text, out);
  } else if (const auto* parts = value.if_array()) {
    const std::size_t count = std::min(parts->size(), kMaxArrayParts);
    for (std::size_t i = 0; i < count; ++i) collect((*parts)[i], out, depth + 1);
  } else if (const auto* object = value.if_object()) {
    const auto* text = object->if_contains("text");
    // A string "text" wins over "content"; a "text" of another type falls through to "content".
    if (text != nullptr && text->is_string()) {
      collect(*text, out, depth + 1);
    } else if (const auto* content = object->if_contains("content")) {
      collect(*content, out, depth + 1);
    }
  }
}

}  // namespace safe_message_content

namespace {

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

std::optional<boost::json::object> snapshot_message_entry(const boost::json::value& message) {
  const auto* object = message.if_object();
  if (object == nullptr) return std::nullopt;
  const auto* role = object->if_contains("role");
  if (role == nullptr || !role->is_string()) return std::nullopt;
  const std::string_view role_text = role->get_string();
  if (role_text != "user" && role_text != "assistant") return std::nullopt;
  const auto* content = object->if_contains("content");
  if (content == nullptr) return std::nullopt;

  std::string collected;
  safe_message_content::collect(*content, collected, 0);
  std::string cut = bounded_text(collected, kMessageMaxChars, kMessageMaxEscapedBytes);
  // Tested after the cut, so a message whose kept part is only whitespace is dropped as well.
  if (blank(cut)) return std::nullopt;
  boost::json::object entry;
  entry["content"] = std::move(cut);
  entry["role"] = role_text;
  return entry;
}

}  // namespace tenvora_remote_transport
