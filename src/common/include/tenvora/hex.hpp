/*
 * Turns bytes into lowercase hex text, two digits per byte, high half first: 0x0f becomes "0f".
 */
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace tenvora {

inline std::string lower_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace tenvora
