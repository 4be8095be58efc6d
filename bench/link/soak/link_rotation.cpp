/*
 * Plans a soak run ahead of time, as a sequence of link phases and a list of kill times, and turns
 * a phase into the relay switches and packet loss that bring its fault about. Both plans draw from
 * the caller's generator, so the order of the draws is part of what a seed yields: an added or
 * moved draw changes everything after it.
 */
#include "soak/link_rotation.hpp"

#include <algorithm>
#include <iterator>

namespace link_soak {

namespace {

constexpr int kLossPercent = 5;
// 200 ms round trip at 40 KB/s.
constexpr int kSlowLatencyMs = 100;
constexpr int kSlowBytesPerSecond = 40000;

}  // namespace

const char* kind_name(LinkKind kind) {
  // In the order of LinkKind.
  static constexpr const char* kNames[] = {"clean",  "200 ms/40 KB/s", "5 % loss",
                                           "outage", "stall",          "no acceptance"};
  return kNames[static_cast<std::size_t>(kind)];
}

// Both bounds can be drawn, and low must not exceed high.
Millis draw(const Span& span, std::mt19937_64& random) {
  std::uniform_int_distribution<Millis::rep> pick(span.low.count(), span.high.count());
  return Millis(pick(random));
}

std::vector<LinkPhase> plan_rotation(const SoakOptions& options, std::mt19937_64& random) {
  std::vector<LinkPhase> phases;
  Millis at{0};
  std::vector<LinkKind> round;
  while (at < options.run) {
    // A round is used up before the next is shuffled, so a kind can come twice running only where
    // two rounds meet. The run's end may cut the last round short.
    if (round.empty()) {
      round.assign(std::begin(kLinkKinds), std::end(kLinkKinds));
      std::shuffle(round.begin(), round.end(), random);
    }
    LinkPhase phase;
    phase.kind = round.back();
    round.pop_back();
    phase.starts = at;
    phase.lasts = draw(options.phase, random);
    switch (phase.kind) {
      case LinkKind::Clean:
        break;
      case LinkKind::Slow:
      case LinkKind::Loss:
        phase.fault = phase.lasts;
        break;
      case LinkKind::Outage:
        phase.fault = draw(options.outage, random);
        break;
      case LinkKind::Stall:
        phase.fault = draw(options.stall, random);
        break;
      case LinkKind::Withhold:
        phase.fault = options.withhold;
        break;
    }
    // A phase drawn as 60 s with an outage of 90 s becomes 90 s, so a fault never reaches into the
    // next phase.
    phase.lasts = std::max(phase.lasts, phase.fault);
    at += phase.lasts;
    phases.push_back(phase);
  }
  return phases;
}

std::vector<Millis> plan_kills(const SoakOptions& options, std::mt19937_64& random) {
  std::vector<Millis> kills;
  if (options.kill_every <= Millis(0)) return kills;
  // A period of 10 minutes gives gaps of 8 to 12 minutes. The test above also keeps the loop from
  // standing still on a zero period.
  const Span around{options.kill_every * 4 / 5, options.kill_every * 6 / 5};
  for (Millis at = draw(around, random); at < options.run; at += draw(around, random))
    kills.push_back(at);
  return kills;
}

// The shared piece leaves its brace open so that each case can add its own fields and close it: a
// stall of 30000 ms gives {"link.stall":{"role":"desktop","ms":30000}}.
std::string relay_switches(const LinkPhase& phase) {
  const std::string desktop = R"({"role":"desktop")";
  switch (phase.kind) {
    case LinkKind::Slow:
      return R"({"link.latency":)" + desktop + R"(,"ms":)" + std::to_string(kSlowLatencyMs) +
             R"(},"link.bandwidth":)" + desktop + R"(,"bytes_per_second":)" +
             std::to_string(kSlowBytesPerSecond) + "}}";
    case LinkKind::Stall:
      return R"({"link.stall":)" + desktop + R"(,"ms":)" + std::to_string(phase.fault.count()) +
             "}}";
    case LinkKind::Withhold:
      return R"({"link.withhold_accept":)" + desktop + R"(,"times":null}})";
    case LinkKind::Clean:
    case LinkKind::Loss:
    case LinkKind::Outage:
      break;
  }
  return "{}";
}

int dropped_percent(LinkKind kind) {
  if (kind == LinkKind::Loss) return kLossPercent;
  return kind == LinkKind::Outage ? 100 : 0;
}

}  // namespace link_soak
