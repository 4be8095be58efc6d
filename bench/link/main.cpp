// bench_link: the phone's link on bad networks. The same phone work runs over each scenario on
// the end-to-end host of tests/transport_e2e (the application's remote service and router with
// their real durations, the development relay and agent server, the phone's command line): a task
// streaming 200 events (100 tool items of the agent server's burst step), a desktop conversation
// the phone follows whose page (about 47 KB) changes every second for 60 s, and three phone
// requests answered once each (the list and a second conversation in their older-page forms, and
// a new conversation). Scenarios: a clean link; 100 ms each way and 40,000 B/s on the desktop's
// connection (relay switches link.latency and link.bandwidth); 5 % of the packets on the relay's
// port dropped both ways by the kernel (tests/support/netns PortFilter); the desktop's connection
// blackholed for 30 s once the phone holds 40 of the stream's events (link.blackhole); its socket
// stalled for 60 s (link.stall) just before a page change while nothing is pending, so that the
// page's write blocks, and once more mid-stream, where the frame in flight is a small one; and
// apart, remote access switched off while a page's write is blocked. It prints one table and the
// goals as yes/no lines.
//
// It runs as root in a network namespace of its own, with the namespace's TCP buffers at
// "4096 16384 16384" for every scenario: started elsewhere it runs itself through
// tests/support/netns/in-netns.sh, and refuses when no namespace can be had. remote.json lives in
// a memory-backed folder, so disk syncs do not blur the link.
//   tenvora_link_bench [--quick] [--only=clean,slow,loss,blackhole,stall,stall-stream,stop]
//     [--lines=folder]
// --quick: 12 page changes, a 6 s blackhole and 12 s stalls (the transport's own durations stay
// real, so a stall then ends before the desktop's silence limit); --only: those scenarios, in the
// order above ("stop": the switch-off during a stall); --lines: the phone's lines of each
// scenario written to <folder>/<scenario>.jsonl.
//
//   tenvora_link_bench --soak <minutes> [options of soak/soak_options.hpp]
// The soak instead (soak/soak_run.cpp): the desktop as a process of its own, killed and started
// again, under a phone's steady work while the link rotates through every fault above; it prints
// a line a minute and a summary of what was answered, lost or repeated.
#include <stdlib.h>

#include <boost/json/serialize.hpp>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "link_figures.hpp"
#include "link_run.hpp"
#include "link_scenarios.hpp"
#include "netns_entry.hpp"
#include "report.hpp"
#include "soak/soak_options.hpp"
#include "soak/soak_run.hpp"
#include "stop_in_stall.hpp"

namespace {

using namespace link_bench;

constexpr const char* kTcpBuffers = "4096 16384 16384";
constexpr const char* kUsage =
    "usage: tenvora_link_bench [--quick] "
    "[--only=clean,slow,loss,blackhole,stall,stall-stream,stop] [--lines=folder]";

struct Options {
  bool quick = false;
  std::set<std::string> only;  // empty: all
  std::string lines;           // a folder for the phone's lines of each scenario, or ""
};

Options parse(int argc, char** argv) {
  std::set<std::string> known = {"stop"};
  for (const auto& scenario : scenarios(Durations::full())) known.insert(scenario.name);
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg.rfind("--lines=", 0) == 0) {
      options.lines = arg.substr(8);
    } else if (arg.rfind("--only=", 0) == 0) {
      std::istringstream names(arg.substr(7));
      for (std::string name; std::getline(names, name, ',');) {
        if (!known.count(name)) throw std::invalid_argument("no scenario \"" + name + "\"");
        options.only.insert(name);
      }
    } else {
      throw std::invalid_argument("unknown argument \"" + arg + "\"");
    }
  }
  return options;
}

// One JSON line per phone line, for a closer look at a run.
void write_lines(const std::string& folder, const LinkRecord& record) {
  std::ofstream out(folder + "/" + record.scenario.name + ".jsonl");
  for (const auto& line : record.lines) out << boost::json::serialize(line) << '\n';
}

double load_average() {
  double load = 0;
  return ::getloadavg(&load, 1) == 1 ? load : 0;
}

int run(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const bool soak = link_soak::wants_soak(args);
  Options options;
  link_soak::SoakOptions soak_options;
  try {
    if (soak)
      soak_options = link_soak::parse_soak(args);
    else
      options = parse(argc, argv);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "bench_link: %s\n%s\n", e.what(), soak ? link_soak::kSoakUsage : kUsage);
    return 2;
  }
  if (auto own = in_own_namespace(); !own) {
    std::fprintf(stderr,
                 "bench_link: cannot run: %s. It drops packets and shrinks TCP buffers, which it "
                 "does only in a network namespace of its own: run it as root.\n",
                 own.error().c_str());
    return 1;
  }
  if (auto set = set_tcp_buffers(kTcpBuffers); !set) {
    std::fprintf(stderr, "bench_link: cannot shrink the TCP buffers: %s\n", set.error().c_str());
    return 1;
  }
  if (soak) return link_soak::run_soak(soak_options);
  const auto wanted = [&](const std::string& name) {
    return options.only.empty() || options.only.count(name) > 0;
  };
  const auto durations = options.quick ? Durations::quick() : Durations::full();

  const double load_before = load_average();
  std::vector<ScenarioResult> results;
  for (const auto& scenario : scenarios(durations)) {
    if (!wanted(scenario.name)) continue;
    std::fprintf(stderr, "bench_link: %s …\n", scenario.description.c_str());
    const auto began = std::chrono::steady_clock::now();
    const double load = load_average();
    auto record = run_scenario(scenario, durations);
    auto figures = link_figures(record);
    if (!options.lines.empty()) write_lines(options.lines, record);
    results.push_back({std::move(record), std::move(figures), load});
    std::fprintf(stderr, "bench_link: %s took %.0f s\n", scenario.description.c_str(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
  }
  std::optional<StopInStall> stop;
  if (wanted("stop")) {
    std::fprintf(stderr, "bench_link: remote access switched off during a stall …\n");
    stop = measure_stop_in_stall();
  }
  print_report(results, stop, load_before, load_average());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  run_through_in_netns(argv);
  // Returning, also after a failure, stops the relay and the agent server the run started.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_link: %s\n", e.what());
    return 1;
  }
}
