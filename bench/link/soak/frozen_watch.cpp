#include "soak/frozen_watch.hpp"

namespace link_soak {

void FrozenWatch::update(double now_ms, bool clean, bool waiting, std::uint64_t progress) {
  const bool moved = progress != progress_;
  progress_ = progress;
  if (!clean || !waiting) {
    quiet_since_ms_.reset();
    counted_ = false;
    return;
  }
  // The wait is timed from the later of the link's return and the last delivery.
  if (moved || !quiet_since_ms_) {
    quiet_since_ms_ = now_ms;
    counted_ = false;
  }
  if (!counted_ && now_ms - *quiet_since_ms_ >= limit_ms_) {
    counted_ = true;
    at_ms_.push_back(now_ms);
  }
}

}  // namespace link_soak
