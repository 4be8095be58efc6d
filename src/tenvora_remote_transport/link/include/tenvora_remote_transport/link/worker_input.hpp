#pragma once

#include <cstdint>
#include <variant>

#include "tenvora_remote_transport/link/relay_link.hpp"

namespace tenvora_remote_transport {

struct WorkerInput {
  struct Wake {};
  struct Stop {};
  struct Read {
    std::uint64_t connection = 0;  // messages of an earlier connection are ignored
    RelayMessage message;
  };
  std::variant<Wake, Stop, Read> value;
};

inline constexpr std::size_t kWakeCapacity = 256;

}  // namespace tenvora_remote_transport
