#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tenvora_remote/service/remote_core.hpp"

namespace link_bench {

// The frames the desktop holds for the phone (its device's pending frames, in the core's memory,
// which remote.json follows), read every period on a thread of its own from construction to
// destruction.
class PendingSampler {
 public:
  struct Sample {
    double at_ms;  // Unix milliseconds
    std::size_t pending;
  };

  PendingSampler(std::shared_ptr<tenvora_remote::RemoteCore> core, std::string route_id,
                 std::chrono::milliseconds period);
  ~PendingSampler();
  PendingSampler(const PendingSampler&) = delete;
  PendingSampler& operator=(const PendingSampler&) = delete;

  std::vector<Sample> samples() const;

 private:
  void run();

  std::shared_ptr<tenvora_remote::RemoteCore> core_;
  std::string route_id_;
  std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  std::vector<Sample> samples_;
  bool stopping_ = false;
  std::condition_variable wake_;
  std::thread thread_;
};

}  // namespace link_bench
