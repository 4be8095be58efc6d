#pragma once

#include <cstdint>
#include <variant>

#include "framework/async/oneshot.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"

namespace tenvora_remote_transport {

struct WorkerInput {
  struct Wake {};
  struct Stop {};
  struct Read {
    std::uint64_t connection = 0;  // messages of an earlier connection are ignored
    RelayMessage message;
  };
  // A job's answer to the phone frame the worker holds uncounted under `held`.
  struct Answer {
    std::uint64_t held = 0;
    LateAnswer answer;
    fw::OneShotSender<Answered> told;
  };
  std::variant<Wake, Stop, Read, Answer> value;
};

inline constexpr std::size_t kWakeCapacity = 256;

}  // namespace tenvora_remote_transport
