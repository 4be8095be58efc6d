#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace asset_gen {

// Whether the file under `key` is a script whose hash a content security policy would list.
bool is_script(std::string_view key);

// "'sha256-" + Base64 (padded) of the SHA-256 of `plain` + "'": always 53 characters.
std::string script_hash(std::span<const std::uint8_t> plain);

}  // namespace asset_gen
