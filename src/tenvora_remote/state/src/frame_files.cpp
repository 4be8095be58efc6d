#include "tenvora_remote/state/frame_files.hpp"

#include <algorithm>
#include <set>

#include "temporary_file.hpp"
#include "tenvora_remote/state/frame_log.hpp"

namespace tenvora_remote {

namespace {

tenvora::Error file_failed(const char* what, const std::string& detail) {
  return tenvora::fail(std::string(what) + ": " + detail);
}

// Closes a descriptor on every way out.
class OpenLog {
 public:
  OpenLog(FileSteps& steps, int fd) : steps_(steps), fd_(fd) {}
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;
  ~OpenLog() { steps_.close(fd_); }
  int fd() const { return fd_; }

 private:
  FileSteps& steps_;
  int fd_;
};

std::string records_of(const std::vector<PersistedPendingFrame>& frames, std::uint64_t after) {
  std::size_t bytes = 0;
  for (const auto& frame : frames)
    if (frame.sequence > after) bytes += frame_record_size(frame);
  std::string records;
  records.reserve(bytes);
  for (const auto& frame : frames)
    if (frame.sequence > after) records += encode_frame_record(frame);
  return records;
}

std::uint64_t last_counted(const PersistedDevice& device) {
  return device.next_outgoing_sequence == 0 ? 0 : device.next_outgoing_sequence - 1;
}

}  // namespace

FrameFiles::FrameFiles(std::filesystem::path dir, std::shared_ptr<FileSteps> steps)
    : dir_(std::move(dir)), steps_(std::move(steps)) {}

std::string FrameFiles::path_of(const std::string& route_id) const {
  const std::string name = frame_log_name(route_id);
  if (name.empty()) return {};
  return (dir_ / name).string();
}

tenvora::Result<void> FrameFiles::load(PersistedRemoteState& state) {
  logs_.clear();
  for (auto& device : state.devices) {
    // Frames written inline come from a state saved before logs existed: they stand, and the
    // first save puts them all in the log before remote.json stops holding them.
    if (!device.pending.empty()) continue;
    const std::string path = path_of(device.route_id);
    if (path.empty()) continue;  // never a paired route; validation names the fault
    auto bytes = steps_->read_file(path);
    if (!bytes) return file_failed("could not read Remote state", bytes.error());
    Log log{.known = true, .holds = last_counted(device)};
    if (bytes->has_value()) {
      auto read = read_frame_log(**bytes, device.last_relay_accepted_sequence,
                                 device.next_outgoing_sequence);
      device.pending = std::move(read.frames);
      log.exists = true;
      log.size = read.complete_bytes;
      log.kept = read.complete_bytes;
      log.torn = read.complete_bytes < (*bytes)->size();
    }
    logs_.insert_or_assign(device.route_id, log);
  }
  // Logs of routes remote.json no longer names: a removal a crash cut short.
  for (const auto& name : steps_->list_directory(dir_.empty() ? "." : dir_.string())) {
    const std::string route = route_of_frame_log(name);
    if (!route.empty() && !logs_.contains(route)) logs_.emplace(route, Log{.exists = true});
  }
  return {};
}

tenvora::Result<void> FrameFiles::learn(const std::string& path, Log& log) {
  auto bytes = steps_->read_file(path);
  if (!bytes) return file_failed("could not read Remote state", bytes.error());
  log = Log{.known = true, .holds = log.holds, .kept = log.kept};
  if (!bytes->has_value()) return {};
  log.exists = true;
  log.size = read_frame_log(**bytes, 0, 0).complete_bytes;
  log.torn = log.size < (*bytes)->size();
  return {};
}

tenvora::Result<void> FrameFiles::append_to(const PersistedDevice& device, Log& log) {
  const std::string records = records_of(device.pending, log.holds);
  if (records.empty()) return {};
  const std::string path = path_of(device.route_id);
  if (path.empty()) return tenvora::fail("could not write Remote state: invalid Remote route");
  if (!log.known) {
    if (auto learned = learn(path, log); !learned) return learned;
  }
  auto fd = steps_->open_append(path);
  if (!fd) return file_failed("could not write Remote state", fd.error());
  OpenLog file(*steps_, *fd);
  // Until they are on disk nothing may follow them: a record after a torn one is never read.
  // What a failed save appended after the kept records no remote.json counts: it goes, so the
  // log holds at most one save's records past what may be counted.
  log.known = false;
  const std::uint64_t start = std::min(log.size, log.kept);
  if (log.torn || start < log.size) {
    if (auto cut = steps_->truncate(file.fd(), start); !cut)
      return file_failed("could not write Remote state", cut.error());
  }
  if (auto done = steps_->write_all(file.fd(), records); !done)
    return file_failed("could not write Remote state", done.error());
  if (auto done = steps_->sync(file.fd()); !done)
    return file_failed("could not write Remote state", done.error());
  const bool created = !log.exists;
  log = Log{.known = true,
            .exists = true,
            .size = start + records.size(),
            .holds = log.holds,
            .kept = start};
  // A new file's name must be on disk before remote.json counts what it holds.
  if (created) {
    if (auto done = steps_->sync_directory(dir_.string()); !done)
      return file_failed("could not write Remote state", done.error());
  }
  return {};
}

tenvora::Result<void> FrameFiles::append(const PersistedRemoteState& state) {
  for (const auto& device : state.devices) {
    auto [it, added] = logs_.try_emplace(device.route_id);
    if (added) it->second.holds = device.last_relay_accepted_sequence;
    if (auto done = append_to(device, it->second); !done) return done;
  }
  return {};
}

void FrameFiles::compact(const PersistedDevice& device, Log& log) {
  if (!log.known || !log.exists) return;
  std::uint64_t live = 0;
  for (const auto& frame : device.pending) live += frame_record_size(frame);
  const std::uint64_t dropped = log.size - std::min(live, log.size);
  if (dropped < std::max(live, kCompactAt)) return;
  const std::string path = path_of(device.route_id);
  if (path.empty()) return;
  // A failure leaves either the old log or the new one in place; both hold every frame the
  // state on disk names, so only this process's account of it is given up.
  log.known = false;
  if (live == 0) {
    auto fd = steps_->open_append(path);
    if (!fd) return;
    OpenLog file(*steps_, *fd);
    if (!steps_->truncate(file.fd(), 0) || !steps_->sync(file.fd())) return;
    log = Log{.known = true, .exists = true, .size = 0, .holds = log.holds, .kept = 0};
    return;
  }
  const std::string temporary = (dir_ / ("." + frame_log_name(device.route_id) + ".tmp")).string();
  steps_->remove(temporary);  // left by a compaction a crash cut short
  auto fd = steps_->create_exclusive(temporary);
  if (!fd) return;
  detail::TemporaryFile file(*steps_, temporary, *fd);
  const std::string records = records_of(device.pending, 0);
  if (!steps_->write_all(file.fd(), records) || !steps_->sync(file.fd()) ||
      !steps_->rename(temporary, path))
    return;
  file.renamed();
  if (steps_->sync_directory(dir_.string()))
    log = Log{.known = true,
              .exists = true,
              .size = records.size(),
              .holds = log.holds,
              .kept = records.size()};
}

void FrameFiles::pin() {
  for (auto& [route, log] : logs_)
    if (log.known) log.kept = log.size;
}

void FrameFiles::settle(const PersistedRemoteState& state) {
  std::set<std::string> routes;
  for (const auto& device : state.devices) {
    routes.insert(device.route_id);
    Log& log = logs_[device.route_id];
    log.holds = last_counted(device);
    if (log.known) log.kept = log.size;
    compact(device, log);
  }
  for (auto it = logs_.begin(); it != logs_.end();) {
    if (routes.contains(it->first)) {
      ++it;
      continue;
    }
    if (const std::string path = path_of(it->first); !path.empty()) steps_->remove(path);
    it = logs_.erase(it);
  }
}

}  // namespace tenvora_remote
