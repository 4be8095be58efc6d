#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <optional>
#include <string>

// The readable text of one stored message, as the phone is shown it.
namespace tenvora_remote_transport {

inline constexpr std::size_t kMessageMaxChars = 2'000;
inline constexpr std::size_t kMessageMaxEscapedBytes = 8'000;

namespace safe_message_content {

// Appends the text parts of a message's content: strings, joined by line feeds; the first 32
// elements of arrays; an object's "text" string, else its "content". Nothing past depth 4, and
// nothing more once `out` holds 8,000 bytes.
void collect(const boost::json::value& value, std::string& out, unsigned depth);

}  // namespace safe_message_content

// {"content","role"} of a user or assistant message that has readable text, cut to 2,000
// characters and 8,000 escaped bytes; none for any other message.
std::optional<boost::json::object> snapshot_message_entry(const boost::json::value& message);

}  // namespace tenvora_remote_transport
