/*
 * Encrypts plaintexts into temporary files and checks the file layout byte by byte, the data bound
 * to the chunks, and the inputs that are refused. The fixture supplies one desktop identity and
 * one paired phone; tests encrypt as the desktop, then read the file back and open it as the phone
 * would. Where exact bytes matter, a fixed nonce prefix replaces the random one. Plaintext comes
 * from a byte vector or, for sizes near the limit, from a source that computes its bytes while
 * being read. Refusal tests also require the temporary directory to be empty afterwards.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "support/artifact_support.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote_artifact/encrypted_artifact.hpp"
#include "tenvora_remote_artifact/labels.hpp"
#include "tenvora_remote_artifact/testing/fixed_nonce.hpp"

namespace {

using namespace tenvora_remote::artifact;
using artifact_test::Bytes;

const std::string kRoute = remote_test::route_of(7);

// Member order matters: device is built from phone, so phone must be declared first. tmp comes
// before the rest and is therefore destroyed last, after the other members.
class ArtifactFileTest : public ::testing::Test {
 protected:
  tenvora::Result<EncryptedArtifact> encrypt(const Bytes& plaintext,
                                             const ArtifactContext& context) {
    return encrypt_artifact(desktop, device, context, plaintext);
  }

  artifact_test::PrivateTmp tmp;
  tenvora_remote::IdentityMaterial desktop = remote_test::fixed_identity();
  artifact_test::Phone phone = artifact_test::phone(7);
  tenvora_remote::PersistedDevice device = artifact_test::device_for(phone, kRoute);
};

struct SizeCase {
  std::size_t plaintext;
  std::uint64_t file;
  std::uint64_t chunks;
};

// The expected length is 56 + n + 16 * chunks, with chunks being n / 65,536 rounded up. For 65,537
// bytes that is 56 + 65,537 + 2 * 16 = 65,625. Empty plaintext has no chunk and so no tag, leaving
// the bare 56-byte header. The sizes on both sides of 65,536 catch a rounding that adds an empty
// last chunk or drops a short one.
TEST_F(ArtifactFileTest, FileLengthIsHeaderPlusPlaintextPlusOneTagPerChunk) {
  const SizeCase cases[] = {
      {0, 56, 0},          {1, 73, 1},          {65'535, 65'607, 1},
      {65'536, 65'608, 1}, {65'537, 65'625, 2}, {3 * 65'536 + 10, 56 + 3 * 65'536 + 10 + 4 * 16, 4},
  };
  for (const auto& c : cases) {
    const Bytes plaintext = artifact_test::pattern(c.plaintext);
    const auto context = artifact_test::context_for(plaintext, kRoute);
    auto encrypted = encrypt(plaintext, context);
    ASSERT_TRUE(encrypted) << encrypted.error();
    const Bytes file = artifact_test::read_file(encrypted->file.path());
    EXPECT_EQ(file.size(), c.file) << c.plaintext;
    EXPECT_EQ(encrypted->size, c.file);
    EXPECT_EQ(chunk_count(c.plaintext), c.chunks);
    // The reported hash covers the whole file, header included, and not just the chunks.
    EXPECT_EQ(encrypted->ciphertext_sha256, artifact_test::sha256_b64(file));
    auto opened = artifact_test::open_as_phone(file, context, desktop, phone);
    ASSERT_TRUE(opened) << c.plaintext << ": " << opened.error();
    EXPECT_EQ(*opened, plaintext);
  }
}

TEST_F(ArtifactFileTest, HeaderHoldsMagicVersionLengthPrefixAndContextDigest) {
  const Bytes plaintext = artifact_test::pattern(70'000);
  const auto context = artifact_test::context_for(plaintext, kRoute);
  const NoncePrefix prefix{1, 2, 3, 4, 5, 6, 7, 8};
  auto encrypted =
      test_only::encrypt_artifact_with_nonce_prefix(desktop, device, context, plaintext, prefix);
  ASSERT_TRUE(encrypted) << encrypted.error();
  const Bytes file = artifact_test::read_file(encrypted->file.path());
  // The length occupies bytes 8 to 15, most significant byte first: 70,000 is 0x11170, hence 1,
  // 0x11, 0x70 at the end of that field. The nonce prefix follows at byte 16, and the 32-byte
  // context digest fills the header from 24 to 56.
  const Bytes expected_start = {'T', 'V', 'A',  '1',  0, 1, 0, 0, 0, 0, 0, 0,
                                0,   1,   0x11, 0x70, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 24), expected_start);
  const Digest digest = context_digest(context);
  EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 56), Bytes(digest.begin(), digest.end()));
}

// The label and nine context fields are joined by newlines, with none after the last. Base64url
// contains no newline, so a file name or media type holding one cannot shift the lines after it.
// The non-ASCII name pins the encoding to the name's UTF-8 bytes. Changing the order or the
// encoding changes the digest, and with it what a reader must compute to open a file.
TEST_F(ArtifactFileTest, ContextDigestCoversTenLinesWithNameAndTypeInBase64url) {
  const ArtifactContext context{"r", "a", "s", "t", "é.txt", "text/plain", "H", 5, 9};
  const std::string text = std::string(ARTIFACT_CONTEXT_LABEL) + "\nr\na\ns\nt\n" +
                           tenvora_remote::b64_encode(tenvora_remote::crypto::as_bytes("é.txt")) +
                           "\ndGV4dC9wbGFpbg\n5\nH\n9";
  EXPECT_EQ(context_digest(context), tenvora_remote::crypto::sha256(text));
}

// The header and digest are filler that does not match the context, which shows that the function
// binds the bytes it is handed and does not derive them again. The caller must therefore pass the
// pair that belongs to the file. The last two lines are the chunk index and the chunk's plaintext
// length.
TEST_F(ArtifactFileTest, ChunkAssociatedDataIsHeaderThenChunkLines) {
  const ArtifactContext context{"route", "art", "s", "t", "n", "a/b", "h", 65'537, 1};
  Header header{};
  header.fill(0xAB);
  Digest digest{};
  digest.fill(0x01);
  const auto aad = chunk_aad(context, header, digest, 1, 1);
  const std::string lines = std::string(ARTIFACT_CHUNK_LABEL) + "\nroute\nart\n" +
                            tenvora_remote::b64_encode(digest) + "\n1\n1";
  ASSERT_EQ(aad.size(), kHeaderSize + lines.size());
  EXPECT_TRUE(std::equal(header.begin(), header.end(), aad.begin()));
  EXPECT_EQ(std::string(aad.begin() + kHeaderSize, aad.end()), lines);
}

// With 65,537 bytes the first chunk takes 65,536 + 16 = 65,552 bytes of the file, and the second
// holds one byte and its tag, 17 in all. The index enters twice, through the nonce and through the
// associated data, so each is changed separately to show that either one alone makes opening fail.
TEST_F(ArtifactFileTest, SecondChunkOpensOnlyUnderIndexOneAndItsOwnLength) {
  const Bytes plaintext = artifact_test::pattern(65'537);
  const auto context = artifact_test::context_for(plaintext, kRoute);
  const NoncePrefix prefix{9, 9, 9, 9, 9, 9, 9, 9};
  auto encrypted =
      test_only::encrypt_artifact_with_nonce_prefix(desktop, device, context, plaintext, prefix);
  ASSERT_TRUE(encrypted);
  const Bytes file = artifact_test::read_file(encrypted->file.path());
  ASSERT_EQ(file.size(), 56u + 65'552u + 17u);
  const std::span<const std::uint8_t, kHeaderSize> header(file.data(), kHeaderSize);
  const Digest digest = context_digest(context);
  const auto key = artifact_test::phone_file_key(context, desktop, phone);
  // Starts after the header and the whole first chunk, and includes the tag, which the open call
  // expects at the end of its input.
  const std::span<const std::uint8_t> last(file.data() + 56 + 65'552, 17);
  const auto open = [&](std::uint32_t nonce_index, std::uint32_t aad_index, std::size_t length) {
    const auto nonce = chunk_nonce(prefix, nonce_index);
    return tenvora_remote::crypto::aes256gcm_open(
        key, nonce, chunk_aad(context, header, digest, aad_index, length), last);
  };
  auto opened = open(1, 1, 1);
  ASSERT_TRUE(opened);
  EXPECT_EQ(*opened, Bytes{plaintext.back()});
  EXPECT_FALSE(open(0, 1, 1));
  EXPECT_FALSE(open(1, 0, 1));
  EXPECT_FALSE(open(1, 1, 65'536));
  // A nonce is the 8-byte prefix followed by the chunk index as four bytes, most significant
  // first, which gives the 12 bytes used with AES-GCM.
  const auto nonce = chunk_nonce(prefix, 1);
  EXPECT_EQ(Bytes(nonce.begin(), nonce.end()), (Bytes{9, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 1}));
}

// Equal files under one prefix show that nothing else in the output is random: the same context
// and keys give the same file key. The prefix alone then keeps two encryptions of one artifact
// from repeating a nonce, which AES-GCM does not tolerate under a single key.
TEST_F(ArtifactFileTest, FixedPrefixGivesIdenticalFilesAndRandomPrefixesDiffer) {
  const Bytes plaintext = artifact_test::pattern(100'000);
  const auto context = artifact_test::context_for(plaintext, kRoute);
  const NoncePrefix prefix{0xF0, 1, 2, 3, 4, 5, 6, 7};
  auto first =
      test_only::encrypt_artifact_with_nonce_prefix(desktop, device, context, plaintext, prefix);
  auto second =
      test_only::encrypt_artifact_with_nonce_prefix(desktop, device, context, plaintext, prefix);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(artifact_test::read_file(first->file.path()),
            artifact_test::read_file(second->file.path()));
  EXPECT_EQ(first->ciphertext_sha256, second->ciphertext_sha256);

  auto third = encrypt(plaintext, context);
  auto fourth = encrypt(plaintext, context);
  ASSERT_TRUE(third && fourth);
  const Bytes a = artifact_test::read_file(third->file.path());
  const Bytes b = artifact_test::read_file(fourth->file.path());
  // Bytes 16 to 24 are the prefix in the header, compared apart from the rest so that a difference
  // elsewhere cannot hide a repeated prefix.
  EXPECT_NE(Bytes(a.begin() + 16, a.begin() + 24), Bytes(b.begin() + 16, b.begin() + 24));
  EXPECT_NE(a, b);
}

TEST_F(ArtifactFileTest, TemporaryFileIsOwnerOnlyAndGoesWithTheValue) {
  const Bytes plaintext = artifact_test::pattern(10);
  std::filesystem::path path;
  {
    // The inner block ends the life of the result, and its file must go with it. Code that needs
    // the path has to keep the value alive for as long as it uses the file.
    auto encrypted = encrypt(plaintext, artifact_test::context_for(plaintext, kRoute));
    ASSERT_TRUE(encrypted);
    path = encrypted->file.path();
    // Shows that the file is created inside tmp, which is what lets an empty directory listing
    // stand for "nothing left behind" in the refusal tests.
    EXPECT_EQ(path.parent_path(), tmp.path());
    EXPECT_EQ(remote_test::mode_of(path), 0600u);
    EXPECT_EQ(tmp.names().size(), 1u);
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(tmp.names().empty());
}

// One way to spoil a valid context or device, and the exact error text expected for it.
struct Refusal {
  std::string name;
  std::function<void(ArtifactContext&, tenvora_remote::PersistedDevice&)> change;
  std::string error;
};

TEST_F(ArtifactFileTest, RefusalsLeaveNoFileBehind) {
  const auto low_order = [](tenvora_remote::PersistedDevice& d, std::array<std::uint8_t, 32> key) {
    d.peer_exchange_public_key = tenvora_remote::b64_encode(key);
  };
  // Correctly encoded and 32 bytes long, so checks of form alone let it through. A point of such
  // small order confines the shared secret to a handful of values whatever the desktop's private
  // key is, so it has to be refused for its value.
  const std::array<std::uint8_t, 32> order8 = {0xe0, 0xeb, 0x7a, 0x7c, 0x3b, 0x41, 0xb8, 0xae,
                                               0x16, 0x56, 0xe3, 0xfa, 0xf1, 0x9f, 0xc4, 0x6a,
                                               0xda, 0x09, 0x8d, 0xeb, 0x9c, 0x32, 0xb1, 0xfd,
                                               0x86, 0x62, 0x05, 0x16, 0x5f, 0x49, 0xb8, 0x00};
  const std::vector<Refusal> cases = {
      {"size larger than the bytes", [](auto& c, auto&) { c.plaintext_size += 1; },
       "invalid Remote artifact plaintext"},
      {"size smaller than the bytes", [](auto& c, auto&) { c.plaintext_size -= 1; },
       "invalid Remote artifact plaintext"},
      {"hash of other bytes",
       [](auto& c, auto&) { c.plaintext_sha256 = artifact_test::sha256_b64(Bytes{1}); },
       "invalid Remote artifact plaintext"},
      {"hash with padding", [](auto& c, auto&) { c.plaintext_sha256 += "="; },
       "invalid Remote artifact plaintext"},
      {"no phone exchange key", [](auto&, auto& d) { d.peer_exchange_public_key.reset(); },
       "peer exchange key is not established"},
      {"padded phone exchange key", [](auto&, auto& d) { *d.peer_exchange_public_key += "="; },
       "invalid peer exchange key"},
      {"phone exchange key of 31 bytes",
       [](auto&, auto& d) {
         d.peer_exchange_public_key = tenvora_remote::b64_encode(Bytes(31, 7));
       },
       "invalid peer exchange key"},
      {"all-zero phone exchange key", [&](auto&, auto& d) { low_order(d, {}); },
       "invalid peer exchange key"},
      {"phone exchange key of order 8", [&](auto&, auto& d) { low_order(d, order8); },
       "invalid peer exchange key"},
  };
  const Bytes plaintext = artifact_test::pattern(1000);
  for (const auto& c : cases) {
    // Context and device are copied afresh for each case, so that one case's change cannot cause
    // the next one's refusal.
    auto context = artifact_test::context_for(plaintext, kRoute);
    auto changed = device;
    c.change(context, changed);
    auto encrypted = encrypt_artifact(desktop, changed, context, plaintext);
    ASSERT_FALSE(encrypted) << c.name;
    EXPECT_EQ(encrypted.error(), c.error) << c.name;
    EXPECT_TRUE(tmp.names().empty()) << c.name;
  }
}

// Plaintext made on the fly, so the largest sizes need no memory of their own.
class PatternSource : public PlaintextSource {
 public:
  // The default flip_at is the largest 64-bit value, an offset these sizes never reach, so no byte
  // is altered unless a test asks for it.
  PatternSource(std::uint64_t size, std::uint64_t flip_at = ~std::uint64_t{0})
      : size_(size), flip_at_(flip_at) {}
  std::uint64_t size() const override { return size_; }
  // Continues from where the last read stopped and cannot rewind, so a source serves one pass
  // only. It does not check size_; the reader must stop there. The shifted term changes every
  // 2,048 bytes, so neighbouring chunks differ: the first byte of chunk 0 is 7, that of chunk 1 is
  // 7 ^ 32 = 39.
  bool read(std::span<std::uint8_t> out) override {
    for (auto& byte : out) {
      byte = static_cast<std::uint8_t>((offset_ * 31 + 7) ^ (offset_ >> 11));
      if (offset_ == flip_at_) byte ^= 1;
      ++offset_;
    }
    return true;
  }
  // Hashes the unaltered pattern through a source of its own, leaving the caller's source unread.
  // Only one chunk is in memory at a time, and the last read is cut to what remains.
  static std::string hash_of(std::uint64_t size) {
    PatternSource source(size);
    std::vector<std::uint8_t> chunk(kChunkSize);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    for (std::uint64_t left = size; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkSize));
      source.read({chunk.data(), n});
      EVP_DigestUpdate(ctx.get(), chunk.data(), n);
      left -= n;
    }
    std::array<std::uint8_t, 32> digest{};
    EVP_DigestFinal_ex(ctx.get(), digest.data(), nullptr);
    return tenvora_remote::b64_encode(digest);
  }

 private:
  std::uint64_t size_;
  std::uint64_t flip_at_;
  std::uint64_t offset_ = 0;
};

// The hash is taken as given, so a test can pass one that does not match the bytes its source will
// deliver.
ArtifactContext streamed_context(std::uint64_t size, std::string hash) {
  return {kRoute,
          "AAECAwQFBgcICQoLDA0ODw",
          "s",
          "t",
          "big.bin",
          "application/octet-stream",
          std::move(hash),
          size,
          1'800'003'600'000};
}

// The limit is on the finished file: 1,600 chunks need 25,600 bytes of tags, and with the 56-byte
// header that leaves 104,831,944 bytes of plaintext. The last chunk is then a partial one of
// 39,880 bytes.
TEST_F(ArtifactFileTest, LargestPlaintextFillsExactlyOneHundredMebibytes) {
  PatternSource source(kMaxPlaintextSize);
  auto encrypted = encrypt_artifact(
      desktop, device,
      streamed_context(kMaxPlaintextSize, PatternSource::hash_of(kMaxPlaintextSize)), source);
  ASSERT_TRUE(encrypted) << encrypted.error();
  EXPECT_EQ(encrypted->size, 104'857'600u);
  EXPECT_EQ(std::filesystem::file_size(encrypted->file.path()), 104'857'600u);
}

TEST_F(ArtifactFileTest, OneByteOverTheLargestIsRefusedBeforeAnythingIsWritten) {
  PatternSource source(kMaxPlaintextSize + 1);
  auto encrypted = encrypt_artifact(
      desktop, device, streamed_context(kMaxPlaintextSize + 1, artifact_test::sha256_b64(Bytes{})),
      source);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), "invalid Remote artifact plaintext");
  EXPECT_TRUE(tmp.names().empty());
}

TEST_F(ArtifactFileTest, StreamedPlaintextThatDiffersFromItsHashLeavesNoFile) {
  const std::uint64_t size = 5 * kChunkSize + 3;
  // Flips one bit in the second byte of the fifth of six chunks. SHA-256 is complete only after
  // the final byte, so the mismatch shows once the whole source has been read, and whatever was
  // written by then has to be removed.
  PatternSource changed(size, 4 * kChunkSize + 1);
  auto encrypted = encrypt_artifact(desktop, device,
                                    streamed_context(size, PatternSource::hash_of(size)), changed);
  ASSERT_FALSE(encrypted);
  EXPECT_EQ(encrypted.error(), "invalid Remote artifact plaintext");
  EXPECT_TRUE(tmp.names().empty());
}

// Route and artifact id stand in the chunk's associated data directly, and the other fields reach
// it through the context digest, so a reader must know them exactly.
TEST_F(ArtifactFileTest, ReaderWithAnyContextFieldChangedCannotOpen) {
  const Bytes plaintext = artifact_test::pattern(70'000);
  const auto context = artifact_test::context_for(plaintext, kRoute);
  auto encrypted = encrypt(plaintext, context);
  ASSERT_TRUE(encrypted);
  const Bytes file = artifact_test::read_file(encrypted->file.path());
  const std::vector<std::function<void(ArtifactContext&)>> changes = {
      [](auto& c) { c.route_id = remote_test::route_of(8); },
      [](auto& c) { c.artifact_id = "BAECAwQFBgcICQoLDA0ODw"; },
      [](auto& c) { c.session_id += "x"; },
      [](auto& c) { c.task_id += "x"; },
      [](auto& c) { c.file_name = "report.PDF"; },
      [](auto& c) { c.media_type = "application/x-pdf"; },
      [](auto& c) { c.expires_at += 1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    auto other = context;
    changes[i](other);
    EXPECT_FALSE(artifact_test::open_as_phone(file, other, desktop, phone)) << i;
  }
  // The unchanged context still opens the same file, so the failures above come from the changed
  // field and not from a bad file or key.
  EXPECT_TRUE(artifact_test::open_as_phone(file, context, desktop, phone));
}

}  // namespace
