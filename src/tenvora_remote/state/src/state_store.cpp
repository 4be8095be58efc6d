/*
 * Loads and saves the remote state as one JSON file, with its pending frames handled apart by
 * frames_. One mutex covers both operations, so a load through this object does not see a save
 * half done. save appends the frames first, then replaces the JSON file through a synced temporary
 * file and a rename, and lastly lets frames_ settle. A caller must treat Uncommitted apart from
 * other failures: the file was replaced but the directory sync failed.
 */
#include "tenvora_remote/state/state_store.hpp"

#include "temporary_file.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/state/state_codec.hpp"

namespace tenvora_remote {

namespace {

// ".remote-" and a random version-4 UUID as 32 lowercase hexadecimal digits.
std::string temporary_name() {
  // Byte 6 gets the version in its high half and byte 8 the variant in its top two bits: 0xab
  // becomes 0x4b, and 0xff becomes 0xbf.
  std::array<std::uint8_t, 16> uuid{};
  crypto::random_fill(uuid);
  uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);
  uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".remote-";
  for (std::uint8_t byte : uuid) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0f];
  }
  return name + ".tmp";
}

tenvora::Error failed(const char* what, const std::string& detail) {
  return tenvora::fail(std::string(what) + ": " + detail);
}

}  // namespace

// frames_ is built from the members because the parameters have been moved from by then, so path_
// and steps_ must be declared before it in the class.
FileRemoteStateStore::FileRemoteStateStore(std::filesystem::path path,
                                           std::shared_ptr<FileSteps> steps)
    : path_(std::move(path)), steps_(std::move(steps)), frames_(path_.parent_path(), steps_) {}

tenvora::Result<std::optional<PersistedRemoteState>> FileRemoteStateStore::load() {
  std::lock_guard lock(mutex_);
  auto text = steps_->read_file(path_.string());
  if (!text) return failed("could not read Remote state", text.error());
  if (!text->has_value()) return std::optional<PersistedRemoteState>();
  auto decoded = decode_state(**text);
  if (!decoded || !decoded->has_value()) return decoded;
  if (auto read = frames_.load(**decoded); !read) return std::move(read).take_error();
  return decoded;
}

tenvora::Result<void> FileRemoteStateStore::save(const PersistedRemoteState& state) {
  std::lock_guard lock(mutex_);
  const std::filesystem::path dir = path_.parent_path();
  if (dir.empty()) return tenvora::fail("Remote state path has no parent");
  if (auto made = steps_->create_directories(dir.string()); !made)
    return failed("could not create Remote state directory", made.error());
  // Every frame remote.json is about to count is on disk before it does.
  if (auto appended = frames_.append(state); !appended) return appended;
  if (auto written = write_state(state); !written) {
    // After this kind of failure the new JSON file is already in place, so the frames it counts
    // are still needed. settle is skipped on any failure.
    if (written.error_kind() == tenvora::ErrorKind::Uncommitted) frames_.pin();
    return written;
  }
  frames_.settle(state);
  return {};
}

tenvora::Result<void> FileRemoteStateStore::write_state(const PersistedRemoteState& state) {
  const std::filesystem::path dir = path_.parent_path();
  const std::string temporary = (dir / temporary_name()).string();
  const std::string text = encode_state(state, FramePlacement::Apart);

  auto fd = steps_->create_exclusive(temporary);
  if (!fd) return failed("could not create Remote state", fd.error());
  // Takes over the descriptor at once, so the early returns below close it and remove the file.
  detail::TemporaryFile file(*steps_, temporary, *fd);

  if (auto done = steps_->protect(file.fd()); !done)
    return failed("could not protect Remote state", done.error());
  if (auto done = steps_->write_all(file.fd(), text); !done)
    return failed("could not write Remote state", done.error());
  // Synced before the rename, or a power cut could leave the final name on a file whose contents
  // had not reached the disk.
  if (auto done = steps_->sync(file.fd()); !done)
    return failed("could not write Remote state", done.error());
  if (auto done = steps_->rename(temporary, path_.string()); !done)
    return failed("could not replace Remote state", done.error());
  // Comes before the directory sync, so that a failure there does not make the destructor remove a
  // path that no longer names this file.
  file.renamed();

  // Until the directory is synced a power cut can undo the rename, so nothing may act on the new
  // state yet; the kind tells the caller that the file already holds it.
  if (auto done = steps_->sync_directory(dir.string()); !done)
    return tenvora::fail(tenvora::ErrorKind::Uncommitted,
                         "could not commit Remote state: " + done.error());
  return {};
}

}  // namespace tenvora_remote
