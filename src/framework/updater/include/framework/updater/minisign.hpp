#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = true;  // "ED": the signature covers the BLAKE2b-512 of the data
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};  // over signature || trusted comment
};

// Both take the Base64 text of the whole minisign file, as the configuration and the manifest
// carry them.
tenvora::Result<MinisignPublicKey> read_public_key(std::string_view base64_file);
tenvora::Result<MinisignSignature> read_signature(std::string_view base64_file);

// Checks the key id, the data's signature and the trusted comment's signature.
tenvora::Result<void> verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

}  // namespace fw::updater
