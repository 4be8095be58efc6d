/*
 * Runs a thread that asks the core for the device's pending frames once a period and keeps timed
 * counts, which can be copied out while it still runs.
 */
#include "pending_sampler.hpp"

#include "common/timed_saves.hpp"

namespace link_bench {

PendingSampler::PendingSampler(std::shared_ptr<tenvora_remote::RemoteCore> core,
                               std::string route_id, std::chrono::milliseconds period)
    : core_(std::move(core)), route_id_(std::move(route_id)), period_(period) {
  thread_ = std::thread([this] { run(); });
}

PendingSampler::~PendingSampler() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

std::vector<PendingSampler::Sample> PendingSampler::samples() const {
  std::lock_guard lock(mutex_);
  return samples_;
}

void PendingSampler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    // The core is asked with the mutex free, so a slow answer does not hold up samples().
    lock.unlock();
    const auto device = core_->device(route_id_);
    const Sample sample{bench::now_ms(), device ? device->pending.size() : 0};
    lock.lock();
    // An unknown device leaves a gap, not a zero.
    if (device) samples_.push_back(sample);
    wake_.wait_for(lock, period_, [this] { return stopping_; });
  }
}

}  // namespace link_bench
