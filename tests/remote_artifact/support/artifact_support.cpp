/*
 * Plays the phone in the artifact tests and supplies their fixed data. phone() makes a key pair
 * from a seed, device_for() enters its public keys into a paired device, and context_for()
 * describes a plaintext. open_as_phone() then checks a sealed file against that context, derives
 * the key through phone_file_key() and decrypts chunk by chunk. The nonces, associated data and
 * context digest come from the artifact library, while the key derivation and header layout are
 * written out here.
 */
#include "support/artifact_support.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote_artifact/labels.hpp"

namespace artifact_test {

namespace ra = tenvora_remote::artifact;
namespace crypto = tenvora_remote::crypto;
using tenvora_remote::b64_encode;

// The same seed gives the same phone. The addition is cut to 8 bits, so a seed of 200 fills the
// secret with 44.
Phone phone(std::uint8_t seed_byte) {
  std::array<std::uint8_t, 32> secret{};
  secret.fill(static_cast<std::uint8_t>(seed_byte + 100));
  Phone out{crypto::Secret<32>(secret), {}, remote_test::phone_key(seed_byte).public_key};
  out.exchange_public = b64_encode(crypto::x25519_public(out.exchange_secret));
  return out;
}

// Both peer keys must be replaced together: the identity and exchange keys both go into the file
// key, so a mixture would give a key this phone does not derive.
tenvora_remote::PersistedDevice device_for(const Phone& phone, const std::string& route_id) {
  auto device = remote_test::paired_device(remote_test::fixed_identity(), route_id, 0);
  device.peer_identity_public_key = phone.identity_public;
  device.peer_exchange_public_key = phone.exchange_public;
  return device;
}

// Repeatable data: equal arguments give equal bytes, and a shorter pattern is the beginning of a
// longer one with the same seed. The top byte is used because the low bits of such a sequence
// repeat after few steps.
Bytes pattern(std::size_t size, std::uint8_t seed) {
  Bytes out(size);
  std::uint32_t state = 2166136261u ^ seed;
  for (auto& byte : out) {
    state = state * 16777619u + 0x9e3779b9u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return out;
}

std::string sha256_b64(std::span<const std::uint8_t> bytes) {
  return b64_encode(crypto::sha256(bytes));
}

// Hash and size follow from the plaintext and the rest is fixed, so two contexts for one route
// differ only through their content.
ra::ArtifactContext context_for(std::span<const std::uint8_t> plaintext,
                                const std::string& route_id) {
  return {route_id,         "AAECAwQFBgcICQoLDA0ODw", "session-1",           "task-1",
          "report.pdf",     "application/pdf",        sha256_b64(plaintext), plaintext.size(),
          1'800'003'600'000};
}

crypto::Secret<32> phone_file_key(const ra::ArtifactContext& context,
                                  const tenvora_remote::IdentityMaterial& desktop,
                                  const Phone& phone) {
  const auto desktop_exchange = desktop.exchange_public();
  const crypto::X25519Key own{crypto::Secret<32>(phone.exchange_secret.bytes())};
  auto shared = own.shared(desktop_exchange);
  if (!shared) return {};
  const auto salt = crypto::sha256(tenvora_remote::protocol::join(
      {ra::ARTIFACT_SALT_LABEL, context.route_id, context.artifact_id}));
  // The order is part of the key: desktop keys come before the phone's, for both pairs, and the
  // context digest is last. Swapping two parts gives another key, and no chunk opens.
  const std::string info = tenvora_remote::protocol::join(
      {ra::ARTIFACT_KEY_LABEL, context.route_id, b64_encode(desktop.identity_public()),
       phone.identity_public, b64_encode(desktop_exchange), phone.exchange_public,
       b64_encode(ra::context_digest(context))});
  return crypto::hkdf_sha256(shared->bytes(), salt, crypto::as_bytes(info));
}

tenvora::Result<Bytes> open_as_phone(std::span<const std::uint8_t> file,
                                     const ra::ArtifactContext& context,
                                     const tenvora_remote::IdentityMaterial& desktop,
                                     const Phone& phone) {
  using tenvora::fail;
  // Has to come first, because the fixed-size header view below requires that many bytes to exist.
  if (file.size() < ra::kHeaderSize) return fail("short file");
  const std::span<const std::uint8_t, ra::kHeaderSize> header(file.data(), ra::kHeaderSize);
  // The second range is given without an end, so its list must hold at least the eight values
  // compared.
  if (!std::equal(header.begin(), header.begin() + 8,
                  std::begin({'T', 'V', 'A', '1', '\0', '\x01', '\0', '\0'}),
                  [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); })) {
    return fail("bad magic or version");
  }
  std::uint64_t length = 0;
  // Big-endian: a header ending its length with 0x13 0x88 after six zero bytes means 5,000.
  for (int i = 8; i < 16; ++i) length = (length << 8) | header[i];
  if (length != context.plaintext_size) return fail("length differs from the event");
  // The loop takes its pieces from the file without checking bounds again and relies on this
  // comparison.
  if (file.size() != ra::ciphertext_size(length)) return fail("file length");
  ra::Digest digest{};
  std::copy(header.begin() + 24, header.end(), digest.begin());
  if (digest != ra::context_digest(context)) return fail("context digest");
  ra::NoncePrefix prefix{};
  std::copy(header.begin() + 16, header.begin() + 24, prefix.begin());

  const auto key = phone_file_key(context, desktop, phone);

  Bytes plaintext;
  std::size_t offset = ra::kHeaderSize;
  // Runs until the announced length is reached. An empty plaintext has no chunks, so its file must
  // be the header alone.
  for (std::uint64_t index = 0; plaintext.size() < length; ++index) {
    const std::size_t size = static_cast<std::size_t>(
        std::min<std::uint64_t>(ra::kChunkSize, length - plaintext.size()));
    const auto i = static_cast<std::uint32_t>(index);
    const auto nonce = ra::chunk_nonce(prefix, i);
    // Ties the chunk to the header, its index and its size, so a chunk moved to another place does
    // not open.
    const auto aad = ra::chunk_aad(context, header, digest, i, size);
    auto opened =
        crypto::aes256gcm_open(key, nonce, aad, file.subspan(offset, size + ra::kTagSize));
    if (!opened) return fail("chunk " + std::to_string(index) + " does not open");
    plaintext.insert(plaintext.end(), opened->begin(), opened->end());
    offset += size + ra::kTagSize;
  }
  if (offset != file.size()) return fail("bytes after the last chunk");
  if (sha256_b64(plaintext) != context.plaintext_sha256) return fail("plaintext hash");
  return plaintext;
}

// A file that cannot be opened reads as empty, so a caller has to test for existence separately.
Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::vector<tenvora_remote::protocol::ArtifactCreated> announced(
    std::vector<tenvora_remote::artifact::PublishedArtifact> published) {
  std::vector<tenvora_remote::protocol::ArtifactCreated> files;
  for (auto& item : published) {
    // Must happen before published is destroyed, or the record would count the file as given up.
    item.offer.queued();
    files.push_back(std::move(item.file));
  }
  return files;
}

PrivateTmp::PrivateTmp() {
  // The old value is copied before setenv() can invalidate the pointer. The flag keeps an unset
  // variable apart from an empty one.
  if (const char* current = std::getenv("TMPDIR")) {
    previous_ = current;
    had_previous_ = true;
  }
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
}

PrivateTmp::~PrivateTmp() {
  // Members are destroyed after this body, so TMPDIR is restored while dir_ still exists.
  if (had_previous_) {
    ::setenv("TMPDIR", previous_.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace artifact_test
