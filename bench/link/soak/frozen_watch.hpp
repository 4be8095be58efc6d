#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace link_soak {

// Counts frozen routes: something waits to be delivered, the link has been clean for the limit,
// and nothing moved meanwhile. One freeze counts once, however long it lasts.
class FrozenWatch {
 public:
  explicit FrozenWatch(double limit_ms) : limit_ms_(limit_ms) {}

  // `clean`: no fault on the link and the desktop running; `waiting`: frames wait on either side;
  // `progress`: a count that grows whenever anything is delivered.
  void update(double now_ms, bool clean, bool waiting, std::uint64_t progress);
  std::size_t frozen() const { return at_ms_.size(); }
  // When each freeze was counted.
  const std::vector<double>& at_ms() const { return at_ms_; }

 private:
  double limit_ms_;
  std::optional<double> quiet_since_ms_;
  std::uint64_t progress_ = 0;
  bool counted_ = false;
  std::vector<double> at_ms_;
};

}  // namespace link_soak
