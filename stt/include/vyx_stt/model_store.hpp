#pragma once

#include <sys/stat.h>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <tenvora/result.hpp>

#include "vyx_stt/model_paths.hpp"
#include "vyx_stt/model_source.hpp"

namespace vyx_stt {

// (bytes received so far, total); the total is always the source's size.
using ProgressFn = std::function<void(std::uint64_t, std::uint64_t)>;

// An open file descriptor, closed with the object.
class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  int get() const { return fd_; }

 private:
  int fd_;
};

// The speech model's files: status from the files alone (never hashing), download, verification,
// the test mark and deletion. Installs, deletion, marker writes and the test mark are serialised
// by one store lock, so a deletion that returned is never followed by a model appearing.
class ModelStore {
 public:
  ModelStore(const std::filesystem::path& models_folder, ModelSource source);
  ModelStore(const ModelStore&) = delete;
  ModelStore& operator=(const ModelStore&) = delete;

  const ModelPaths& paths() const { return paths_; }
  const ModelSource& source() const { return source_; }

  struct FileState {
    bool installed = false;
    bool verified = false;
    bool test_passed = false;
  };
  FileState file_state() const;
  bool download_in_progress() const {
    return download_in_progress_.load(std::memory_order_acquire);
  }

  // The right to download: at most one at a time. Releasing it clears both download flags.
  class DownloadClaim {
   public:
    DownloadClaim(DownloadClaim&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
    DownloadClaim& operator=(DownloadClaim&&) = delete;
    ~DownloadClaim();

   private:
    friend class ModelStore;
    explicit DownloadClaim(ModelStore* store) : store_(store) {}
    ModelStore* store_;
  };
  // The right to download, or "already downloading"; clears an earlier cancel request. Touches
  // no file, so it is taken when the page asks and a cancel pressed before the download job runs
  // is kept.
  tenvora::Result<DownloadClaim> claim_download();
  // Nothing to do when the model is verified. Otherwise downloads into the partial file, checks
  // size and SHA-256, and installs over any old model with one rename; the new model is verified
  // and its test mark removed.
  tenvora::Result<void> install(const DownloadClaim& claim, const ProgressFn& progress);
  void cancel_download() { cancel_requested_.store(true, std::memory_order_release); }
  bool cancel_requested() const { return cancel_requested_.load(std::memory_order_acquire); }

  tenvora::Result<void> verify_installed();
  tenvora::Result<void> mark_test_passed();
  // Removes the model, the partial file and both markers, in that order.
  tenvora::Result<void> remove_files();

  // The installed model opened for loading, when it is still the verified one.
  tenvora::Result<UniqueFd> open_verified_model() const;

 private:
  // The file is the expected size and the verification marker names its time.
  bool matches_marker(const struct stat& model) const;
  tenvora::Result<void> write_verification_marker(const struct stat& model);
  // Under the store lock: unless cancelled meanwhile, the checked partial file becomes the model.
  tenvora::Result<void> replace_model();

  ModelPaths paths_;
  ModelSource source_;
  mutable std::mutex store_lock_;
  std::atomic<bool> download_in_progress_{false};
  std::atomic<bool> cancel_requested_{false};
};

}  // namespace vyx_stt
