/*
 * Encrypts an artifact's plaintext into a temp file made of a header followed by sealed chunks,
 * and returns that file with its hash and size. Control runs from `encrypt_artifact` into
 * `seal_artifact`, which checks the declared size, derives a key through `set_up_cipher`, then
 * reads, hashes, seals and writes one chunk at a time. Callers with the bytes in memory pass
 * through `seal_bytes` first, where the plaintext hash is checked up front. A streamed source can
 * be judged only after its last byte, so there the sealed file exists before the hash comparison
 * decides whether it is handed out.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "running_hash.hpp"
#include "sealing.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote_artifact/labels.hpp"

namespace tenvora_remote::artifact {

namespace {

constexpr const char* kBadPlaintext = "invalid Remote artifact plaintext";
constexpr const char* kEncryptionFailed = "Remote artifact encryption failed";
constexpr const char* kWriteFailed = "could not write encrypted Remote artifact";

// Lets `unique_ptr` release the context through OpenSSL's own free function, which also clears the
// key material held in it.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
// AES-256-GCM set up once with the file key; each chunk only changes the nonce.
class ChunkSealer {
 public:
  // The order matters: choose the cipher, fix the nonce length, then load the key. The nonce stays
  // null here because `seal` supplies one per chunk. `&&` stops at the first failing step, and
  // `seal` may be called only after this returned true.
  bool set_up(const crypto::Secret<32>& key) {
    ctx_.reset(EVP_CIPHER_CTX_new());
    return ctx_ &&
           EVP_EncryptInit_ex(ctx_.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
           EVP_EncryptInit_ex(ctx_.get(), nullptr, nullptr, key.data(), nullptr) == 1;
  }

  // Ciphertext then tag into `out`, which must hold plaintext.size() + 16 bytes.
  bool seal(std::span<const std::uint8_t, 12> nonce, std::span<const std::uint8_t> aad,
            std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
    EVP_CIPHER_CTX* ctx = ctx_.get();
    int length = 0;
    int tail = 0;
    // Null cipher and key keep what `set_up` loaded, so this call changes the nonce and restarts
    // the GCM state for a new message. The update with a null output authenticates `aad` without
    // encrypting it, and must come before the plaintext. GCM adds no padding, so the two lengths
    // have to sum to exactly the plaintext size.
    if (EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx, out.data(), &length, plaintext.data(),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx, out.data() + length, &tail) != 1 ||
        static_cast<std::size_t>(length + tail) != plaintext.size()) {
      return false;
    }
    // The tag exists only once the final call has succeeded. It goes directly behind the
    // ciphertext: a 100-byte chunk fills bytes 0 to 99 and its tag bytes 100 to 115.
    return EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                               out.data() + plaintext.size()) == 1;
  }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx_;
};

// A plaintext chunk buffer, wiped when it goes away.
struct WipedBuffer {
  explicit WipedBuffer(std::size_t size) : bytes(size) {}
  // A plain `memset` on a dying buffer may be optimised away, `OPENSSL_cleanse` is not. The vector
  // must keep its first size, since growing it would leave an unwiped copy in the old allocation.
  ~WipedBuffer() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
  std::vector<std::uint8_t> bytes;
};

// Derives the file key and sets the cipher up with it; the shared secret, the key and the
// loaded exchange secret are wiped on return.
tenvora::Result<void> set_up_cipher(ChunkSealer& sealer, const IdentityMaterial& identity,
                                    const PersistedDevice& device, const ArtifactContext& context,
                                    const Digest& digest) {
  if (!device.peer_exchange_public_key)
    return tenvora::fail("peer exchange key is not established");
  const std::string& peer_text = *device.peer_exchange_public_key;
  auto peer = validate_b64<32>(peer_text);
  if (!peer) return tenvora::fail("invalid peer exchange key");
  const crypto::X25519Key exchange{crypto::Secret<32>(identity.exchange_secret)};
  // A low-order phone key gives an all-zero secret, so the key would follow from public values.
  std::optional<crypto::Secret<32>> shared = exchange.shared(*peer);
  if (!shared) return tenvora::fail("invalid peer exchange key");
  // Salt and info tie the key to this route, artifact, both parties' keys and the context digest.
  // Changing a label, the order of the parts or their encoding yields a different key, so a
  // receiver that still derives it the old way could not open the file.
  const auto salt =
      crypto::sha256(protocol::join({ARTIFACT_SALT_LABEL, context.route_id, context.artifact_id}));
  const std::string info =
      protocol::join({ARTIFACT_KEY_LABEL, context.route_id, b64_encode(identity.identity_public()),
                      device.peer_identity_public_key, b64_encode(exchange.public_key()), peer_text,
                      b64_encode(digest)});
  const crypto::Secret<32> key = crypto::hkdf_sha256(shared->bytes(), salt, crypto::as_bytes(info));
  // The context keeps its own expanded form of the key, so the local copy can go once this
  // returns.
  if (!sealer.set_up(key)) return tenvora::fail(kEncryptionFailed);
  return {};
}

}  // namespace

// Reads all of `out` or nothing. The test subtracts rather than adds, which cannot wrap because
// `offset_` moves only after a passed check: with 10 bytes and offset 8, a request for 3 fails as
// 3 > 2 and the offset stays at 8.
bool MemorySource::read(std::span<std::uint8_t> out) {
  if (out.size() > bytes_.size() - offset_) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset_), out.size(), out.begin());
  offset_ += out.size();
  return true;
}

// Same contract as the memory source, with `size_` as the limit. The offset advances only after
// `read_at` succeeded.
bool FileSource::read(std::span<std::uint8_t> out) {
  if (out.size() > size_ - offset_) return false;
  if (!file_.read_at(offset_, out)) return false;
  offset_ += out.size();
  return true;
}

namespace detail {

tenvora::Result<EncryptedArtifact> seal_artifact(const IdentityMaterial& identity,
                                                 const PersistedDevice& device,
                                                 const ArtifactContext& context,
                                                 PlaintextSource& plaintext,
                                                 const std::optional<NoncePrefix>& fixed_prefix,
                                                 const std::filesystem::path& folder) {
  // Taken once and used for the header, the loop and the final size check, so these agree on one
  // number.
  const std::uint64_t length = plaintext.size();
  if (length != context.plaintext_size || length > kMaxPlaintextSize)
    return tenvora::fail(kBadPlaintext);
  // A text that is no hash at all can never match; refuse it before any work.
  if (!validate_b64<32>(context.plaintext_sha256)) return tenvora::fail(kBadPlaintext);

  // This one digest feeds the header, the key derivation and each chunk's additional data.
  const Digest digest = context_digest(context);
  NoncePrefix prefix{};
  if (fixed_prefix) {
    // The nonces follow from prefix and chunk index, so a caller that fixes the prefix must not
    // seal different plaintext under the same key with it. Both `encrypt_artifact` overloads leave
    // it unset and get a random one.
    prefix = *fixed_prefix;
  } else {
    crypto::random_fill(prefix);
  }
  const Header header = artifact_header(length, prefix, digest);

  ChunkSealer sealer;
  if (auto ready = set_up_cipher(sealer, identity, device, context, digest); !ready)
    return std::move(ready).take_error();

  auto file = TempFile::create_named(folder);
  if (!file) return tenvora::fail("could not create encrypted Remote artifact");
  // The header goes first and is hashed too, because `file_hash` must cover the file's bytes in
  // the order they are written.
  if (!file->write_all(header)) return tenvora::fail(kWriteFailed);
  RunningHash file_hash;
  file_hash.add(header);

  RunningHash plain_hash;
  WipedBuffer chunk(kChunkSize);
  std::vector<std::uint8_t> sealed(kChunkSize + kTagSize);
  std::uint64_t remaining = length;
  std::uint64_t index = 0;
  while (remaining > 0) {
    // The nonce takes a 32-bit index. At 2^32 the cast below would wrap to 0 and repeat the first
    // nonce under the same key, which breaks GCM.
    if (index >= (std::uint64_t{1} << 32))
      return tenvora::fail("Remote artifact chunk index overflow");
    // Full chunks until the rest is smaller: a length of `kChunkSize` + 1 gives one full chunk and
    // one of a single byte. A length of 0 skips the loop and leaves just the header.
    const std::size_t size =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, remaining));
    const std::span<std::uint8_t> piece(chunk.bytes.data(), size);
    if (!plaintext.read(piece)) return tenvora::fail(kBadPlaintext);
    plain_hash.add(piece);
    const auto i = static_cast<std::uint32_t>(index);
    const auto nonce = chunk_nonce(prefix, i);
    // Built from the chunk's index and size as well as the context, header and digest, so a chunk
    // opened with other values fails authentication.
    const auto aad = chunk_aad(context, header, digest, i, size);
    const std::span<std::uint8_t> out(sealed.data(), size + kTagSize);
    if (!sealer.seal(nonce, aad, piece, out)) return tenvora::fail(kEncryptionFailed);
    if (!file->write_all(out)) return tenvora::fail(kWriteFailed);
    file_hash.add(out);
    remaining -= size;
    ++index;
  }

  // What was sealed must be the plaintext the context describes.
  const auto plain = plain_hash.finish();
  if (!plain || b64_encode(*plain) != context.plaintext_sha256) return tenvora::fail(kBadPlaintext);

  // Measured on the file itself, as a check that the writes add up to the size computed from the
  // plaintext length.
  const auto written = file->length();
  if (!written) return tenvora::fail("could not inspect encrypted Remote artifact");
  if (*written != ciphertext_size(length) || *written > kMaxCiphertextSize)
    return tenvora::fail("invalid Remote artifact ciphertext size");
  const auto whole = file_hash.finish();
  if (!whole) return tenvora::fail(kEncryptionFailed);
  return EncryptedArtifact{b64_encode(*whole), std::move(*file), *written};
}

tenvora::Result<EncryptedArtifact> seal_bytes(const IdentityMaterial& identity,
                                              const PersistedDevice& device,
                                              const ArtifactContext& context,
                                              std::span<const std::uint8_t> plaintext,
                                              const std::optional<NoncePrefix>& fixed_prefix) {
  // All bytes are at hand, so a wrong size or hash is refused before a key is derived or a file
  // created. `seal_artifact` repeats the checks while it streams.
  if (plaintext.size() != context.plaintext_size || plaintext.size() > kMaxPlaintextSize ||
      b64_encode(crypto::sha256(plaintext)) != context.plaintext_sha256) {
    return tenvora::fail(kBadPlaintext);
  }
  MemorySource source(plaintext);
  return seal_artifact(identity, device, context, source, fixed_prefix, {});
}

}  // namespace detail

tenvora::Result<EncryptedArtifact> encrypt_artifact(const IdentityMaterial& identity,
                                                    const PersistedDevice& device,
                                                    const ArtifactContext& context,
                                                    PlaintextSource& plaintext,
                                                    const std::filesystem::path& folder) {
  return detail::seal_artifact(identity, device, context, plaintext, std::nullopt, folder);
}

tenvora::Result<EncryptedArtifact> encrypt_artifact(const IdentityMaterial& identity,
                                                    const PersistedDevice& device,
                                                    const ArtifactContext& context,
                                                    std::span<const std::uint8_t> plaintext) {
  return detail::seal_bytes(identity, device, context, plaintext, std::nullopt);
}

}  // namespace tenvora_remote::artifact
