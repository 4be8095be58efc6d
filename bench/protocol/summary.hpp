#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace protocol_bench {

// The console output, then per event size: seal and open per second and the protocol's time
// over the time of the primitives it is made of.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  void print_summary() const;
  // CPU seconds per iteration of a run in its fastest repetition; 0 when it did not run.
  double seconds(const std::string& name) const;

 private:
  std::map<std::string, std::vector<double>> seconds_per_run_;
};

}  // namespace protocol_bench
