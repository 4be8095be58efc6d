#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora_remote::protocol {

// Every integer on the wire stays below 2^53.
inline constexpr std::uint64_t kWireIntegerLimit = std::uint64_t{1} << 53;
inline bool wire_integer(std::uint64_t value) {
  return (value >> 53) == 0;
}

// Parts joined by single line feeds, none after the last; parts are used exactly as given.
std::string join(std::initializer_list<std::string_view> parts);

// 16 fresh random bytes as 22 base64url characters.
std::string random_b64();

// Identifier rule: "invalid Remote <label>" unless 1 to 128 of A-Z, a-z, 0-9, "-", "_".
tenvora::Result<void> safe_id(std::string_view value, std::string_view label);

}  // namespace tenvora_remote::protocol
