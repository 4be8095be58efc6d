/*
 * Gathers CPU time per iteration while the benchmarks report, then sets the protocol's time
 * against the summed time of its cryptographic primitives. ReportRuns fills a map keyed by run
 * name, seconds reduces each entry to one figure, and print_way combines those figures into table
 * rows. The link between table and benchmarks is by name alone, so the strings in kWays must match
 * the registered names. The summary is meaningful only after the runs have been reported.
 */
#include "summary.hpp"

#include <algorithm>
#include <cstdio>

#include "fixtures.hpp"

namespace protocol_bench {
namespace {

// Each way of sealing and opening beside the primitives it cannot do without.
struct Direction {
  const char* label;
  // Base names without the size; print_way appends "/" and the byte count before the lookup.
  const char* protocol;
  std::vector<const char*> primitives;
};

struct Way {
  const char* title;
  std::vector<Direction> directions;
};

// The first way lists no x25519 and uses the signing variant with a loaded key, because that work
// is not repeated per event there.
const Way kWays[] = {
    {"Route keys set up once (as the route worker does)",
     {{"seal", "seal_route", {"aes256gcm_seal", "ed25519_sign_loaded"}},
      {"open", "open_route", {"aes256gcm_open", "ed25519_verify"}}}},
    {"Keys loaded and link key derived per event",
     {{"seal", "seal", {"aes256gcm_seal", "ed25519_sign", "x25519"}},
      {"open", "open", {"aes256gcm_open", "ed25519_verify", "x25519"}}}},
};

// Only printed in the closing text; no result is compared with it, so missing the aim fails
// nothing.
constexpr double kTargetRatio = 1.5;

void print_way(const SummaryReporter& reporter, const Way& way) {
  std::printf("\n%s\n", way.title);
  std::printf("%-8s %-5s %12s %12s %12s %8s\n", "event", "step", "events/s", "protocol us",
              "prims us", "ratio");
  for (std::size_t bytes : {kSmallEvent, kLargeEvent}) {
    const std::string size = std::to_string(bytes);
    double protocol_total = 0;
    double primitive_total = 0;
    for (const Direction& d : way.directions) {
      const double protocol = reporter.seconds(std::string(d.protocol) + "/" + size);
      double primitives = 0;
      for (const char* p : d.primitives) {
        // The x25519 run is looked up without a size, as its work does not depend on the event.
        // Wrapping in std::string compares the characters rather than the pointers.
        const std::string name = std::string(p) == "x25519" ? p : std::string(p) + "/" + size;
        primitives += reporter.seconds(name);
      }
      // A zero means no usable run, for example one left out by a filter; skipping it also avoids
      // dividing by zero.
      if (protocol <= 0 || primitives <= 0) continue;
      protocol_total += protocol;
      primitive_total += primitives;
      std::printf("%-8s %-5s %12.0f %12.1f %12.1f %7.2fx\n", size.c_str(), d.label, 1 / protocol,
                  protocol * 1e6, primitives * 1e6, protocol / primitives);
    }
    // The ratio is taken from the totals, not averaged: 30 over 20 us and 60 over 50 us give 90 /
    // 70 = 1.29x, not 1.35x.
    if (primitive_total > 0) {
      std::printf("%-8s %-5s %12.0f %12.1f %12.1f %7.2fx\n", size.c_str(), "both",
                  1 / protocol_total, protocol_total * 1e6, primitive_total * 1e6,
                  protocol_total / primitive_total);
    }
  }
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    // Aggregates such as the mean share the run name of their repetitions and would otherwise be
    // mixed in with them.
    if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
    // The accumulated time covers all iterations: 0.3 s over 10000 gives 30 us each. Repetitions
    // append to the same entry.
    seconds_per_run_[run.run_name.str()].push_back(run.cpu_accumulated_time /
                                                   static_cast<double>(run.iterations));
  }
}

double SummaryReporter::seconds(const std::string& name) const {
  auto found = seconds_per_run_.find(name);
  if (found == seconds_per_run_.end() || found->second.empty()) return 0;
  // The least disturbed repetition: on a shared machine the others measure the neighbours.
  return *std::min_element(found->second.begin(), found->second.end());
}

void SummaryReporter::print_summary() const {
  std::printf(
      "\nProtocol over primitives (same event bytes, same run, CPU time, fastest repetition)\n");
  for (const Way& way : kWays) print_way(*this, way);
  std::printf(
      "\nPrimitives: AES-256-GCM and Ed25519 sign (seal; with the key loaded once where the "
      "route's keys are kept) or verify (open) over the event, and X25519 where the link key is "
      "derived per event. Aim for the %zu-byte event with the "
      "route's keys set up once: at most %.1fx.\n",
      kLargeEvent, kTargetRatio);
}

}  // namespace protocol_bench
