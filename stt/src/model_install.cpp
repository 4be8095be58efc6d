/*
 * Downloads the model into a partial file, verifies it there and renames it over the installed
 * one. The caller first takes a DownloadClaim, which admits one download at a time and clears the
 * shared flags when it ends. install then streams the response through PartialFile, checks size
 * and digest, and has replace_model swap the files and write the verification marker under
 * store_lock_. A cancel request is looked at once more under that lock, just before the swap.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <tenvora/owner_only_dirs.hpp>

#include "vyx_stt/download.hpp"
#include "vyx_stt/model_file.hpp"
#include "vyx_stt/model_store.hpp"

namespace vyx_stt {

namespace {

constexpr std::uint64_t kProgressStep = 524'288;
constexpr std::string_view kCanceled = "Voice model download canceled.";

void report(const ProgressFn& progress, std::uint64_t received, std::uint64_t total) {
  if (!progress) return;
  try {
    progress(received, total);
  } catch (...) {
    // The page event is best effort; the download goes on.
  }
}

// The partial file of one download: created when the response is accepted, never larger than
// the expected size.
class PartialFile final : public DownloadSink {
 public:
  // Keeps references to the store and the callback, so both must outlive it.
  PartialFile(const ModelStore& store, const ProgressFn& progress)
      : store_(store), progress_(progress), size_(store.source().size) {}

  bool cancel_requested() const override { return store_.cancel_requested(); }

  std::optional<DownloadError> begin(std::optional<std::uint64_t> declared) override {
    // A response without a declared length is accepted here; write still holds it to size_.
    if (declared && *declared > size_)
      return too_large("announced " + std::to_string(*declared) + " bytes");
    // Truncates what an earlier attempt left, so each download starts from byte 0.
    fd_ = UniqueFd(
        ::open(store_.paths().partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd_.get() < 0) return save_error(errno);
    report(progress_, 0, size_);
    return std::nullopt;
  }

  std::optional<DownloadError> write(std::span<const char> bytes) override {
    // Tested before writing, so a block that would pass the limit is refused whole.
    if (received_ + bytes.size() > size_)
      return too_large("more than " + std::to_string(size_) + " bytes arrived");
    while (!bytes.empty()) {
      const auto n = ::write(fd_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return save_error(errno);
      // write may take only part of the block; the loop goes on with the remainder.
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      received_ += static_cast<std::uint64_t>(n);
    }
    // Reports about once per kProgressStep and at the full size. With blocks of 200,000 bytes the
    // first report comes at 600,000 and the next at 1,200,000, as the distance is counted from the
    // last report.
    if (received_ == size_ || received_ - reported_ >= kProgressStep) {
      report(progress_, received_, size_);
      reported_ = received_;
    }
    return std::nullopt;
  }

  // Flushes the data to disk before the file can be verified and renamed. If begin never opened a
  // file, there is nothing to do and it succeeds.
  std::optional<std::string> close() {
    const int fd = fd_.get();
    if (fd >= 0 && ::fsync(fd) != 0) return std::strerror(errno);
    fd_ = UniqueFd();
    return std::nullopt;
  }

 private:
  DownloadError too_large(const std::string& detail) const {
    return DownloadError{DownloadFailure::Refused,
                         "Could not download the local voice model: the file is larger than "
                         "expected (" +
                             detail + ", " + std::to_string(size_) + " expected)."};
  }
  static DownloadError save_error(int code) {
    return DownloadError{
        DownloadFailure::Save,
        std::string("Could not save the local voice model: ") + std::strerror(code)};
  }

  const ModelStore& store_;
  const ProgressFn& progress_;
  std::uint64_t size_;
  UniqueFd fd_;
  std::uint64_t received_ = 0;
  std::uint64_t reported_ = 0;
};

}  // namespace

tenvora::Result<void> ModelStore::replace_model() {
  // remove_files takes the same lock, so a deletion cannot fall between the rename and the marker.
  std::lock_guard lock(store_lock_);
  // The last point at which a cancel takes effect; past it the new model goes in.
  if (cancel_requested()) {
    ::unlink(paths_.partial.c_str());
    return tenvora::fail(std::string(kCanceled));
  }
  // A new model needs a new voice-input test.
  ::unlink(paths_.ready_marker.c_str());
  // One rename over the old model: there is never a moment without one.
  if (::rename(paths_.partial.c_str(), paths_.model.c_str()) != 0)
    return tenvora::fail(std::string("Could not install the local voice model: ") +
                         std::strerror(errno));
  // Read after the rename because the marker must hold the time of the file now at the model path.
  struct stat installed {};
  if (::stat(paths_.model.c_str(), &installed) != 0)
    return tenvora::fail("Could not read the installed voice model timestamp.");
  return write_verification_marker(installed);
}

ModelStore::DownloadClaim::~DownloadClaim() {
  // A claim that holds no store has no flags to release.
  if (!store_) return;
  store_->download_in_progress_.store(false, std::memory_order_release);
  store_->cancel_requested_.store(false, std::memory_order_release);
}

tenvora::Result<ModelStore::DownloadClaim> ModelStore::claim_download() {
  bool idle = false;
  // Only the call that turns the flag from false to true gets a claim; another one meanwhile fails
  // at once instead of waiting.
  if (!download_in_progress_.compare_exchange_strong(idle, true, std::memory_order_acq_rel))
    return tenvora::fail("The local voice model is already downloading.");
  // A request left from before this download must not stop it.
  cancel_requested_.store(false, std::memory_order_release);
  return DownloadClaim(this);
}

// The claim is not read; asking for it makes the caller hold one for the whole installation.
tenvora::Result<void> ModelStore::install(const DownloadClaim&, const ProgressFn& progress) {
  // Returns without calling progress when there is nothing to download.
  if (file_state().verified) return {};
  const auto folder = paths_.model.parent_path();
  if (folder.empty()) return tenvora::fail("Could not determine the local model directory.");
  // It may make the state folder too, which is the owner's alone.
  if (const auto made = tenvora::create_owner_only_directories(folder))
    return tenvora::fail("Could not create model directory: " + made.message());

  const auto discard = [&](std::string text) -> tenvora::Result<void> {
    ::unlink(paths_.partial.c_str());
    return tenvora::fail(std::move(text));
  };
  PartialFile partial(*this, progress);
  auto failed = http_download(source_, partial);
  // Closed before the outcome is examined, so the descriptor is not left open through the
  // verification and the rename.
  auto closed = partial.close();
  if (failed) {
    // A canceled or refused download leaves no partial file. Other failures keep it on disk, and
    // the next attempt overwrites it.
    if (failed->kind == DownloadFailure::Canceled || failed->kind == DownloadFailure::Refused)
      return discard(std::move(failed->text));
    return tenvora::fail(std::move(failed->text));
  }
  if (closed) return tenvora::fail("Could not save the local voice model: " + *closed);
  // A deletion may have removed the partial file under the check; it asked to cancel first.
  if (auto checked = verify_model_file(paths_.partial, source_.size, source_.sha256); !checked)
    return cancel_requested() ? discard(std::string(kCanceled)) : checked;

  if (auto installed = replace_model(); !installed) return installed;
  // The full size may have been reported when the last byte arrived; this call comes once the
  // model is in place.
  report(progress, source_.size, source_.size);
  return {};
}

}  // namespace vyx_stt
