#pragma once

#include <cstdint>

#include <tenvora/result.hpp>

namespace netns_test {

// The packets of one TCP port, both ways, in the process's own network namespace (see
// in-netns.sh): all pass, a share is dropped at random, or none pass (a blackhole: no byte either
// way and no close for either end). Its table goes with the object.
class PortFilter {
 public:
  // Every packet passes until told otherwise. Fails outside the namespace in-netns.sh made.
  static tenvora::Result<PortFilter> open(std::uint16_t port);
  PortFilter(PortFilter&& other) noexcept;
  PortFilter& operator=(PortFilter&&) = delete;
  ~PortFilter();

  // Each packet of the port, either way, is dropped with this chance in percent (0 to 100).
  tenvora::Result<void> drop_percent(int percent);
  tenvora::Result<void> blackhole() { return drop_percent(100); }
  tenvora::Result<void> clear() { return drop_percent(0); }

  // The port's packets one way since the filter was opened.
  struct Way {
    std::uint64_t seen = 0;
    std::uint64_t dropped = 0;
  };
  struct Counts {
    Way to_port;
    Way from_port;
  };
  tenvora::Result<Counts> counts() const;

 private:
  explicit PortFilter(std::uint16_t port) : port_(port) {}

  std::uint16_t port_;
  bool owned_ = true;
};

}  // namespace netns_test
