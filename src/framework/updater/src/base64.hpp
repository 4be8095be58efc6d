#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace fw::updater {

// Standard Base64 with padding, as minisign writes it; nothing else is accepted.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace fw::updater
