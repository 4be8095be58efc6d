/*
 * Picks out scripts by file extension and turns file bytes into quoted SHA-256 sources for a
 * content security policy.
 */
#include "script_hash.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <stdexcept>

namespace asset_gen {

bool is_script(std::string_view key) {
  const auto dot = key.rfind('.');
  // A slash after the last dot means the dot sits in a folder name: `/v1.2/app` has no extension.
  if (dot == std::string_view::npos || key.find('/', dot) != std::string_view::npos) return false;
  std::string extension(key.substr(dot + 1));
  // Lowers ASCII letters only, whatever the locale, so `.JS` and `.Mjs` count too.
  std::ranges::transform(extension, extension.begin(),
                         [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return extension == "js" || extension == "mjs";
}

std::string script_hash(std::span<const std::uint8_t> plain) {
  std::array<unsigned char, 32> digest{};
  unsigned int digest_size = 0;
  if (!EVP_Digest(plain.data(), plain.size(), digest.data(), &digest_size, EVP_sha256(), nullptr)) {
    throw std::runtime_error("SHA-256 failed");
  }
  // 32 bytes become 44 Base64 characters plus the terminator EVP_EncodeBlock writes.
  std::array<unsigned char, 45> base64{};
  // The returned length is 44 and leaves out the terminator, which must not reach the policy
  // string.
  const int length = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), length) + "'";
}

}  // namespace asset_gen
