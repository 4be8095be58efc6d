/*
 * Runs the registered benchmarks through the summary reporter, then prints its summary; an
 * unrecognized argument ends the program with 1.
 */
#include <benchmark/benchmark.h>

#include "summary.hpp"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  protocol_bench::SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary();
  benchmark::Shutdown();
  return 0;
}
