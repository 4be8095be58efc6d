#pragma once

#include <sys/stat.h>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vyx_stt {

// A modification time in whole milliseconds since the Unix epoch.
using Millis = unsigned __int128;

std::string millis_text(Millis value);
// An optional "+" and decimal digits only; nothing for anything else or a value out of range.
std::optional<Millis> parse_millis(std::string_view text);

// The file's modification time; nothing when it cannot be read or lies before the epoch.
std::optional<Millis> modified_millis(const struct stat& info);
std::optional<Millis> modified_millis(const std::filesystem::path& path);

// The verification marker: the digest, a line feed, the time, a line feed.
std::string verification_marker_text(std::string_view digest, Millis modified);

// True when the marker is UTF-8 text whose first line is `digest` and whose second line is the
// model's time (a missing or unreadable time on both sides counts as equal). Lines may end in
// CRLF.
bool verification_marker_matches(std::string_view marker, std::string_view digest,
                                 std::optional<Millis> modified);

bool valid_utf8(std::string_view text);

}  // namespace vyx_stt
