/*
 * Keeps the model's state on disk as the model file, a verification marker and a marker for a
 * passed voice test. The model counts as verified while its size and modification time agree with
 * the marker, so asking for the state does not hash it. verify_installed does hash it and writes
 * the marker, mark_test_passed requires that marker, and open_verified_model hands out a
 * descriptor for loading. These operations take store_lock_ themselves; the helpers they call do
 * not, as the lock is already held.
 */
#include "vyx_stt/model_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vyx_stt/marker.hpp"
#include "vyx_stt/model_file.hpp"

namespace vyx_stt {

namespace {

// A valid marker is well under this; anything longer is not one.
constexpr std::size_t kMarkerLimit = 4096;

// A missing, unreadable or overlong file gives nullopt, which callers treat as having no marker.
std::optional<std::string> read_small_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  // The extra byte tells a file of exactly 4096 bytes, which is accepted, from a longer one.
  std::string text(kMarkerLimit + 1, '\0');
  std::size_t used = 0;
  while (used < text.size()) {
    const auto n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMarkerLimit) return std::nullopt;
  text.resize(used);
  return text;
}

// stat follows symbolic links, so a link to a regular file counts.
bool regular_file_at(const std::filesystem::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Creates or truncates the file and writes all of `text`; the error text of errno otherwise.
std::optional<std::string> write_whole_file(const std::filesystem::path& path,
                                            std::string_view text) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return std::strerror(errno);
  while (!text.empty()) {
    const auto n = ::write(fd.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    // The old descriptor is closed first, and the source is left with -1, so each descriptor is
    // closed once.
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

ModelStore::ModelStore(const std::filesystem::path& models_folder, ModelSource source)
    : paths_(ModelPaths::in(models_folder)), source_(std::move(source)) {}

// Works on a stat result rather than a path, so it can judge an open descriptor as well as the
// file at the model path.
bool ModelStore::matches_marker(const struct stat& model) const {
  if (!S_ISREG(model.st_mode) || static_cast<std::uint64_t>(model.st_size) != source_.size)
    return false;
  const auto marker = read_small_file(paths_.verified_marker);
  return marker && verification_marker_matches(*marker, source_.sha256, modified_millis(model));
}

ModelStore::FileState ModelStore::file_state() const {
  FileState state;
  struct stat model {};
  if (::stat(paths_.model.c_str(), &model) != 0 || !S_ISREG(model.st_mode)) return state;
  state.installed = true;
  state.verified = matches_marker(model);
  // A ready marker next to an unverified model counts for nothing.
  state.test_passed = state.verified && regular_file_at(paths_.ready_marker);
  return state;
}

// The caller holds store_lock_ and passes the stat of the file it vouches for.
tenvora::Result<void> ModelStore::write_verification_marker(const struct stat& model) {
  const auto modified = modified_millis(model);
  if (!modified) return tenvora::fail("Could not read the installed voice model timestamp.");
  if (auto error = write_whole_file(paths_.verified_marker,
                                    verification_marker_text(source_.sha256, *modified)))
    return tenvora::fail("Could not record voice model verification: " + *error);
  return {};
}

tenvora::Result<void> ModelStore::verify_installed() {
  // Hashing runs without the lock, so a long read does not block the other operations; the file is
  // compared again once the lock is held.
  struct stat hashed {};
  if (auto checked = verify_model_file(paths_.model, source_.size, source_.sha256, &hashed);
      !checked)
    return checked;
  std::lock_guard lock(store_lock_);
  // The marker vouches only for the file that was read.
  struct stat now {};
  // Inode and device reveal a file renamed into place, and the time reveals one rewritten in
  // place.
  if (::stat(paths_.model.c_str(), &now) != 0 || now.st_ino != hashed.st_ino ||
      now.st_dev != hashed.st_dev || modified_millis(now) != modified_millis(hashed))
    return tenvora::fail("Could not verify the local voice model: it changed while it was read.");
  return write_verification_marker(hashed);
}

tenvora::Result<void> ModelStore::mark_test_passed() {
  std::lock_guard lock(store_lock_);
  if (!file_state().verified)
    return tenvora::fail("Verify the local voice model before testing it.");
  if (auto error = write_whole_file(paths_.ready_marker, "ready"))
    return tenvora::fail("Could not save the voice input test result: " + *error);
  return {};
}

tenvora::Result<void> ModelStore::remove_files() {
  std::lock_guard lock(store_lock_);
  // The model goes first: if a later removal fails, the markers left behind mean nothing to
  // file_state without a model.
  for (const auto* path :
       {&paths_.model, &paths_.partial, &paths_.verified_marker, &paths_.ready_marker}) {
    // A file that is already gone is fine, so the removal can be repeated after a failure.
    if (::unlink(path->c_str()) != 0 && errno != ENOENT)
      return tenvora::fail("Could not remove " + path->string() + ": " + std::strerror(errno));
  }
  return {};
}

tenvora::Result<UniqueFd> ModelStore::open_verified_model() const {
  std::lock_guard lock(store_lock_);
  if (!regular_file_at(paths_.model))
    return tenvora::fail("The local voice model is not installed yet.");
  if (!valid_utf8(paths_.model.native()))
    return tenvora::fail("The local voice model path is not valid text.");
  UniqueFd fd(::open(paths_.model.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat opened {};
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0)
    return tenvora::fail(std::string("Could not load the local voice model: ") +
                         std::strerror(errno));
  // Judged by the opened file, not by the path, so the file that was checked is the one returned.
  if (!matches_marker(opened))
    return tenvora::fail("Set up and verify Voice Input in Settings first.");
  // The descriptor keeps referring to this file even if the path is later replaced or removed.
  return fd;
}

}  // namespace vyx_stt
