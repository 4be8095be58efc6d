#pragma once

#include <cstdint>
#include <variant>

#include "framework/async/clock.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"

namespace tenvora_remote_transport {

struct WorkerInput {
  struct Wake {};
  struct Stop {};
  struct Read {
    std::uint64_t connection = 0;  // messages of an earlier connection are ignored
    RelayMessage message;
    fw::Clock::time_point at{};  // when it arrived
  };
  std::variant<Wake, Stop, Read, HandedAnswer> value;
};

inline constexpr std::size_t kWakeCapacity = 256;

}  // namespace tenvora_remote_transport
