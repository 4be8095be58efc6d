#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tenvora_remote_transport/tasks/restart_report.hpp"

namespace tenvora_remote_transport {

// Jobs of this process that still run, by route, session and task: they outlive the worker that
// started them, and the next worker of the route must not report them as cut short by a restart.
class LiveJobs {
 public:
  // Held by a job for its whole life; the job leaves the registry with it, on every path.
  class Mark {
   public:
    Mark() = default;
    Mark(Mark&&) noexcept = default;
    Mark& operator=(Mark&&) noexcept = default;
    ~Mark() = default;

   private:
    friend class LiveJobs;
    struct Entry;
    explicit Mark(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
  };

  Mark enter(std::string route_id, std::string session_id, std::string task_id);
  bool alive(const std::string& route_id, const std::string& session_id,
             const std::string& task_id) const;
  // The keys without those of live jobs.
  std::vector<InterruptedKey> without_live(const std::string& route_id,
                                           std::vector<InterruptedKey> keys) const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;
  struct State {
    mutable std::mutex mutex;
    std::multiset<Key> keys;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace tenvora_remote_transport
