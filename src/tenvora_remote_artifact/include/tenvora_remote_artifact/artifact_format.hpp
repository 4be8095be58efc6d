#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tenvora_remote::artifact {

// The largest plaintext: 1,600 full chunks make a file of exactly 100 MiB.
inline constexpr std::uint64_t kMaxPlaintextSize = 104'831'944;
inline constexpr std::uint64_t kMaxCiphertextSize = 104'857'600;
inline constexpr std::size_t kChunkSize = 65'536;
inline constexpr std::size_t kTagSize = 16;
inline constexpr std::size_t kHeaderSize = 56;
inline constexpr std::size_t kNoncePrefixSize = 8;

using Header = std::array<std::uint8_t, kHeaderSize>;
using Digest = std::array<std::uint8_t, 32>;
using NoncePrefix = std::array<std::uint8_t, kNoncePrefixSize>;

// What describes one artifact; every field enters the context digest.
struct ArtifactContext {
  std::string route_id;
  std::string artifact_id;
  std::string session_id;
  std::string task_id;
  std::string file_name;
  std::string media_type;
  std::string plaintext_sha256;  // base64url of the plaintext's SHA-256, 43 characters
  std::uint64_t plaintext_size = 0;
  std::uint64_t expires_at = 0;
};

// SHA-256 of the ten context lines.
Digest context_digest(const ArtifactContext& context);

// "TVA1", version 1.0, the plaintext length, the nonce prefix and the context digest.
Header artifact_header(std::uint64_t plaintext_size, const NoncePrefix& prefix,
                       const Digest& digest);

// The nonce of chunk `index`: the prefix, then the index as 32-bit big-endian.
std::array<std::uint8_t, 12> chunk_nonce(const NoncePrefix& prefix, std::uint32_t index);

// The associated data of one chunk: the header bytes, then the chunk's lines.
std::vector<std::uint8_t> chunk_aad(const ArtifactContext& context,
                                    std::span<const std::uint8_t, kHeaderSize> header,
                                    const Digest& digest, std::uint32_t index,
                                    std::size_t chunk_length);

// Chunks of a plaintext of `size` bytes, and the encrypted file's length.
std::uint64_t chunk_count(std::uint64_t plaintext_size);
std::uint64_t ciphertext_size(std::uint64_t plaintext_size);

}  // namespace tenvora_remote::artifact
