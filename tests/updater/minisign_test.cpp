/*
 * Checks the reading and verifying of minisign keys and signatures against files made by the
 * minisign command, which must be installed. The fixture's keygen and sign run it in a temporary
 * folder and return the resulting file as Base64, the form that read_public_key and read_signature
 * take; verify then joins key, signature and data. A key must be generated before sign is called
 * with its name. The last test uses no fixture and scans the source folders for secret keys.
 */
#include <gtest/gtest.h>

#include <framework/updater/minisign.hpp>

#include <tenvora/build_paths.hpp>
#include "support.hpp"

namespace {

using namespace updater_test;
using fw::updater::read_public_key;
using fw::updater::read_signature;
using fw::updater::verify;

// Key pairs and signatures made by the minisign tool itself, in a folder removed afterwards.
class MinisignTest : public ::testing::Test {
 protected:
  // -W makes a key without a password, so the command does not stop to ask for one. The name goes
  // into a single-quoted shell word and must not contain a quote.
  std::string keygen(const std::string& name) {
    const auto pub = dir.path() / (name + ".pub"), sec = dir.path() / (name + ".sec");
    shell("minisign -G -W -f -p '" + pub.string() + "' -s '" + sec.string() + "' >/dev/null");
    return base64_of(pub);
  }
  // The Base64 signature file of `data`, signed by the named key.
  std::string sign(const std::string& key, const std::string& data, bool legacy = false) {
    // Every call overwrites the same data file and its .minisig. Earlier results stay usable
    // because they are returned as text, not as paths.
    const auto file = dir.path() / "data";
    write_text(file, data);
    // With -l minisign signs the data itself; without it, a hash of the data. The signature lands
    // beside the input as data.minisig.
    shell(std::string("minisign -S ") + (legacy ? "-l " : "") + "-s '" +
          (dir.path() / (key + ".sec")).string() + "' -m '" + file.string() +
          "' -t 'release 0.2.0' >/dev/null");
    return base64_of(dir.path() / "data.minisig");
  }
  std::string base64_of(const fs::path& file) {
    // -w0 turns off line wrapping, so the result is one line without a newline.
    return shell("base64 -w0 '" + file.string() + "'");
  }
  static std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

  TempDir dir;
};

TEST_F(MinisignTest, VerifiesWhatMinisignSigned) {
  const auto pub = keygen("a");
  const std::string data = "archive bytes\n";
  for (bool legacy : {false, true}) {
    auto key = read_public_key(pub);
    auto sig = read_signature(sign("a", data, legacy));
    ASSERT_TRUE(key.ok()) << key.error();
    ASSERT_TRUE(sig.ok()) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    EXPECT_EQ(sig->trusted_comment, "release 0.2.0");
    EXPECT_TRUE(verify(*key, *sig, bytes(data)).ok()) << "legacy " << legacy;
  }
}

TEST_F(MinisignTest, RefusesEachForgeryWithItsOwnText) {
  const auto pub = keygen("a");
  const auto other_pub = keygen("b");
  const std::string data = "archive bytes\n";
  const auto key = read_public_key(pub).value();
  const auto other_key = read_public_key(other_pub).value();
  const auto good = read_signature(sign("a", data)).value();

  EXPECT_EQ(verify(key, good, bytes(data + "x")).error(),
            "the update signature does not match the archive");
  // Here the key ids differ, which is reported with its own text rather than as a failed
  // signature.
  EXPECT_EQ(verify(key, read_signature(sign("b", data)).value(), bytes(data)).error(),
            "the update was signed with another key than the configured one");
  // Same key id, different key: the id alone must not be trusted.
  auto impostor = other_key;
  impostor.key_id = key.key_id;
  EXPECT_EQ(verify(impostor, good, bytes(data)).error(),
            "the update signature does not match the archive");
  auto edited = good;
  // The signature over the archive still holds; a second signature in the file covers the trusted
  // comment, and that one fails.
  edited.trusted_comment = "release 9.9.9";
  EXPECT_EQ(verify(key, edited, bytes(data)).error(),
            "the update signature's trusted comment does not verify");
  auto flipped = good;
  // XOR with 1 changes the byte whatever its value, so this cannot leave the signature as it was.
  flipped.signature[10] ^= 1;
  EXPECT_FALSE(verify(key, flipped, bytes(data)).ok());
}

TEST_F(MinisignTest, ReadsOnlyWellFormedFiles) {
  const auto pub = keygen("a");
  const auto sig = sign("a", "x");
  // Decoded back to plain text, so that lines can be cut off or added before encoding again.
  const auto sig_text = shell("printf %s '" + sig + "' | base64 -d");
  const auto pub_text = shell("printf %s '" + pub + "' | base64 -d");
  const auto encode = [](const std::string& text) {
    return shell("printf %s '" + text + "' | base64 -w0");
  };
  const std::string bad_pub[] = {"", "not base64!", encode("just one line\n"),
                                 encode(pub_text.substr(0, pub_text.size() - 5)),
                                 encode("untrusted comment: x\nRWQAAAAA\n")};
  for (const auto& text : bad_pub)
    EXPECT_EQ(read_public_key(text).error(), "the updater public key is not a minisign public key")
        << text;
  // Starting at size - 2 skips the final newline and finds the one before the last line. For
  // "a\nb\n" the search starts at index 2 and finds 1, so substr(0, 2) keeps "a\n".
  const auto last_line = sig_text.rfind('\n', sig_text.size() - 2);
  const std::string bad_sig[] = {"", "@@@@", encode("untrusted comment: x\n"),
                                 encode(sig_text.substr(0, last_line + 1)),
                                 encode(sig_text + "extra line\n")};
  for (const auto& text : bad_sig)
    EXPECT_EQ(read_signature(text).error(), "the update signature is not a minisign signature")
        << text;
  // The configured key of the application is a well-formed minisign public key.
  EXPECT_TRUE(read_public_key(base64_of(std::string(build_paths::source_dir()) +
                                        "/config/keys/update-signing.pub"))
                  .ok());
}

// Whoever holds a secret half of the configured key can sign updates every build accepts.
TEST(ShippedKeys, NoMinisignSecretKeyIsInTheSources) {
  for (const char* folder : {"/config", "/tools", "/src", "/tests"}) {
    for (const auto& entry :
         fs::recursive_directory_iterator(std::string(build_paths::source_dir()) + folder)) {
      // The file type is asked first because file_size is not meant for folders. This source
      // contains the searched text itself and is passed over for being larger than 4096 bytes;
      // moved to a small file under /tests, the check would find itself.
      if (!entry.is_regular_file() || entry.file_size() > 4096) continue;
      const auto text = read_text(entry.path());
      EXPECT_EQ(text.find("minisign encrypted secret key"), std::string::npos) << entry.path();
    }
  }
}

}  // namespace
