/*
 * Builds the byte layouts that sealing an artifact depends on: the file header, the nonce and
 * additional data of a chunk, and the size of the sealed file. The context's digest comes first,
 * since both the header and each chunk's additional data carry it, so a changed context changes
 * both. These functions keep no state, and the same input gives the same bytes.
 */
#include "tenvora_remote_artifact/artifact_format.hpp"

#include <algorithm>
#include <string_view>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote_artifact/labels.hpp"

namespace tenvora_remote::artifact {

namespace {

// Writes the lowest byte last and walks backwards, so 258 over 4 bytes becomes 00 00 01 02.
void put_be(std::uint8_t* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<std::uint8_t>(value & 0xff);
    value >>= 8;
  }
}

}  // namespace

Digest context_digest(const ArtifactContext& c) {
  const std::string name = b64_encode(crypto::as_bytes(c.file_name));
  const std::string media = b64_encode(crypto::as_bytes(c.media_type));
  const std::string size = std::to_string(c.plaintext_size);
  const std::string expires = std::to_string(c.expires_at);
  return crypto::sha256(
      protocol::join({ARTIFACT_CONTEXT_LABEL, c.route_id, c.artifact_id, c.session_id, c.task_id,
                      name, media, size, c.plaintext_sha256, expires}));
}

// The size starts at byte 8, the nonce prefix at 16 and the digest at 24.
Header artifact_header(std::uint64_t plaintext_size, const NoncePrefix& prefix,
                       const Digest& digest) {
  Header header{'T', 'V', 'A', '1', 0x00, 0x01, 0x00, 0x00};
  put_be(header.data() + 8, plaintext_size, 8);
  std::copy(prefix.begin(), prefix.end(), header.begin() + 16);
  std::copy(digest.begin(), digest.end(), header.begin() + 24);
  return header;
}

// The index fills the last four bytes, so chunks under one prefix get different nonces.
std::array<std::uint8_t, 12> chunk_nonce(const NoncePrefix& prefix, std::uint32_t index) {
  std::array<std::uint8_t, 12> nonce{};
  std::copy(prefix.begin(), prefix.end(), nonce.begin());
  put_be(nonce.data() + kNoncePrefixSize, index, 4);
  return nonce;
}

// The whole header precedes the joined lines, which tie a chunk to its route, artifact, position
// and length.
std::vector<std::uint8_t> chunk_aad(const ArtifactContext& context,
                                    std::span<const std::uint8_t, kHeaderSize> header,
                                    const Digest& digest, std::uint32_t index,
                                    std::size_t chunk_length) {
  const std::string lines =
      protocol::join({ARTIFACT_CHUNK_LABEL, context.route_id, context.artifact_id,
                      b64_encode(digest), std::to_string(index), std::to_string(chunk_length)});
  std::vector<std::uint8_t> aad(kHeaderSize + lines.size());
  std::copy(header.begin(), header.end(), aad.begin());
  std::copy(lines.begin(), lines.end(), aad.begin() + kHeaderSize);
  return aad;
}

// Rounds up without adding first, which could overflow: kChunkSize + 1 bytes make two chunks, zero
// bytes none.
std::uint64_t chunk_count(std::uint64_t plaintext_size) {
  return plaintext_size / kChunkSize + (plaintext_size % kChunkSize != 0 ? 1 : 0);
}

std::uint64_t ciphertext_size(std::uint64_t plaintext_size) {
  return kHeaderSize + plaintext_size + kTagSize * chunk_count(plaintext_size);
}

}  // namespace tenvora_remote::artifact
