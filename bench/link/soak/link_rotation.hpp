#pragma once

#include <random>
#include <string>
#include <vector>

#include "soak/soak_options.hpp"

namespace link_soak {

// What the network does to the desktop's link during one phase.
enum class LinkKind { Clean, Slow, Loss, Outage, Stall, Withhold };
inline constexpr LinkKind kLinkKinds[] = {LinkKind::Clean,  LinkKind::Slow,  LinkKind::Loss,
                                          LinkKind::Outage, LinkKind::Stall, LinkKind::Withhold};

struct LinkPhase {
  LinkKind kind = LinkKind::Clean;
  Millis starts{0};  // from the run's start
  Millis lasts{0};
  // How long the fault lasts from the phase's start: the whole phase for a slow or lossy link,
  // nothing for a clean one. The link is clean for the rest of the phase.
  Millis fault{0};
};

const char* kind_name(LinkKind kind);

// Phases back to back until the run's end, in rounds that hold each kind once in a random order;
// each lasts a draw of the phase span, and at least as long as its fault.
std::vector<LinkPhase> plan_rotation(const SoakOptions& options, std::mt19937_64& random);

// The relay's switches for the fault of a phase ("{}" for none): the slow link, the stall and
// the withheld acceptances act on the desktop's connection.
std::string relay_switches(const LinkPhase& phase);
// The share of packets the kernel drops on the relay's port during the fault, both ways.
int dropped_percent(LinkKind kind);

// When the desktop is killed, from the run's start: about every kill period (within a fifth
// either way); none when the period is zero.
std::vector<Millis> plan_kills(const SoakOptions& options, std::mt19937_64& random);

// A draw between the span's bounds.
Millis draw(const Span& span, std::mt19937_64& random);

}  // namespace link_soak
