/*
 * Makes the API token from two random version 4 UUIDs without dashes, 64 hexadecimal characters in
 * all, and aborts the process when the random generator fails.
 */
#include <openssl/rand.h>

#include <array>
#include <cstdlib>
#include <tenvora/hex.hpp>

#include "desktop/launch.hpp"

namespace tenvora_desktop {

namespace {
std::string uuid_v4_simple() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) std::abort();
  // The high four bits become the version: 0xab turns into 0x4b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
  return tenvora::lower_hex(bytes);
}
}  // namespace

std::string make_api_token() {
  return uuid_v4_simple() + uuid_v4_simple();
}

}  // namespace tenvora_desktop
