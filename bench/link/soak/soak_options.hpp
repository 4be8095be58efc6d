#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace link_soak {

using Millis = std::chrono::milliseconds;

// A duration drawn at random between two bounds; equal bounds make it fixed.
struct Span {
  Millis low{0};
  Millis high{0};
};

// How long the soak runs and how often each of its events comes. Every duration is an option, so
// that a short run can pass through every phase of the link and a desktop restart.
struct SoakOptions {
  Millis run{0};
  std::optional<std::uint64_t> seed;  // drawn at random (and printed) when absent
  Span phase{std::chrono::seconds(60), std::chrono::seconds(180)};
  Span outage{std::chrono::seconds(20), std::chrono::seconds(30)};
  Span stall{std::chrono::seconds(30), std::chrono::seconds(60)};
  Millis withhold = std::chrono::seconds(60);
  // The desktop is killed about this often (within a fifth either way); zero: never.
  Millis kill_every = std::chrono::minutes(10);
  Millis settle = std::chrono::seconds(120);
  Millis frozen_after = std::chrono::seconds(60);
  // Resource figures before this much of a desktop's life are left out of their slopes.
  Millis warm_up = std::chrono::minutes(5);
  Millis list_every = std::chrono::seconds(10);
  Millis page_every = std::chrono::seconds(5);
  // An approval the desktop acknowledged must reach the agent server within this, unless its task
  // ended or the desktop was killed first.
  Millis answer_grace = std::chrono::seconds(30);
  std::string lines;  // a folder for the phone's lines and the desktop's log, or ""
};

// True when the arguments ask for the soak ("--soak <minutes>" or "--soak=<minutes>").
bool wants_soak(const std::vector<std::string>& args);

// The soak's arguments; std::invalid_argument names the one it cannot take.
SoakOptions parse_soak(const std::vector<std::string>& args);

inline constexpr const char* kSoakUsage =
    "usage: tenvora_link_bench --soak <minutes> [--seed=N] [--phase=60-180] [--outage=20-30] "
    "[--stall=30-60] [--withhold=60] [--kill-every=600] [--settle=120] [--frozen-after=60] "
    "[--warm-up=300] [--list-every=10] [--page-every=5] [--answer-grace=30] [--lines=folder] "
    "(durations in seconds; a range draws each time; --kill-every=0 never kills)";

}  // namespace link_soak
