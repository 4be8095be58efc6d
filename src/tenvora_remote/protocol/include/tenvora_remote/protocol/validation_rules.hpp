/*
 * Declares the checks for single event fields, each reporting its outcome as a Result and leaving
 * the text untouched. Those that take a label let one rule serve several fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora_remote::protocol {

// Unicode scalar values in UTF-8 text, or nothing when the text is not valid UTF-8.
std::optional<std::size_t> count_chars(std::string_view text);

tenvora::Result<void> validate_content(std::string_view text, std::size_t max_chars,
                                       std::string_view label);
tenvora::Result<void> validate_optional_content(std::string_view text, std::string_view label);
tenvora::Result<void> validate_json_text(std::string_view text, std::string_view label);
tenvora::Result<void> validate_cursor(std::string_view text);
// Both times must be in the same unit, since the expiry is judged together with the creation time.
tenvora::Result<void> validate_expiry(std::uint64_t created_at, std::uint64_t expires_at,
                                      std::string_view label);
tenvora::Result<void> validate_tool_name(std::string_view text);
tenvora::Result<void> validate_file_name(std::string_view text);
tenvora::Result<void> validate_media_type(std::string_view text);
tenvora::Result<void> validate_device_name(std::string_view text);
tenvora::Result<void> validate_download_url(std::string_view text);

// Far below the 2^53 limit for wire integers, so a size within this bound satisfies wire_integer
// as well.
inline constexpr std::uint64_t kMaxArtifactSize = 104831944;

}  // namespace tenvora_remote::protocol
