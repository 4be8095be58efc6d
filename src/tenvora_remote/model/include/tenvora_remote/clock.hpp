#pragma once

#include <chrono>
#include <cstdint>

namespace tenvora_remote {

// Unix milliseconds: 0 before the epoch, the largest value when the count overflows.
std::uint64_t now_millis();

// The rule of now_millis applied to a given time point, so the edges can be tested.
std::uint64_t millis_since_epoch(std::chrono::system_clock::time_point at);

}  // namespace tenvora_remote
