/*
 * Checks a model file against an expected size and SHA-256 digest and words failures for the user.
 * The size test comes first, so an incomplete file is reported without reading it; the file is
 * then opened, its size compared again and its content hashed in blocks. The caller can get the
 * stat of the very file that was hashed, to compare with what the path names later.
 */
#include "vyx_stt/model_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <tenvora/hex.hpp>

namespace vyx_stt {

namespace {

constexpr std::size_t kHashRead = 131'072;

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string os_error(int code) {
  return std::strerror(code);
}

}  // namespace

std::string incomplete_model_text(std::uint64_t size, std::uint64_t expected) {
  return "The local voice model is incomplete (" + std::to_string(size) + " of " +
         std::to_string(expected) + " bytes).";
}

// Hashes from the descriptor's current position to the end of the file and leaves it open for the
// caller to close.
tenvora::Result<std::string> sha256_of(int fd) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
    return tenvora::fail("Could not verify the local voice model: SHA-256 is unavailable");
  std::vector<unsigned char> buffer(kHashRead);
  for (;;) {
    const auto n = ::read(fd, buffer.data(), buffer.size());
    // A signal can interrupt the read before any data came; that is no failure, so it is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return tenvora::fail("Could not verify the local voice model: " + os_error(errno));
    if (n == 0) break;
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  return tenvora::lower_hex(std::span<const unsigned char>(digest, length));
}

tenvora::Result<void> verify_model_file(const std::filesystem::path& path,
                                        std::uint64_t expected_size,
                                        std::string_view expected_sha256, struct stat* hashed) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return tenvora::fail("Could not read the local voice model: " + os_error(errno));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size != expected_size) return tenvora::fail(incomplete_model_text(size, expected_size));
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) return tenvora::fail("Could not read the local voice model: " + os_error(errno));
  struct stat opened {};
  if (::fstat(file.fd, &opened) != 0)
    return tenvora::fail("Could not read the local voice model: " + os_error(errno));
  // The path may name another file by now, or the same one may have grown since the first stat.
  if (opened.st_size != info.st_size)
    return tenvora::fail(
        incomplete_model_text(static_cast<std::uint64_t>(opened.st_size), expected_size));
  // Filled before hashing, so it is set even when the checksum then fails.
  if (hashed) *hashed = opened;
  auto digest = sha256_of(file.fd);
  if (!digest) return std::move(digest).take_error();
  if (*digest != expected_sha256)
    return tenvora::fail(
        "The local voice model failed its checksum. Repair the download in Settings.");
  return {};
}

}  // namespace vyx_stt
