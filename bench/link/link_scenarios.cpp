/*
 * Builds the table of networks the phone work runs over, in the order the bench runs them. Each
 * strike's length goes both into the relay's switch text and into the scenario's own field, so the
 * two stay equal in quick and full runs. The names also feed the list that --only accepts.
 */
#include "link_scenarios.hpp"

namespace link_bench {

std::vector<Scenario> scenarios(const Durations& durations) {
  const auto ms = [](std::chrono::milliseconds d) { return std::to_string(d.count()); };
  // Whole seconds, cut rather than rounded: 30000 ms reads 30, while 1500 ms would read 1.
  const auto seconds = [](std::chrono::milliseconds d) { return std::to_string(d.count() / 1000); };
  return {
      {"clean", "clean link", "", 0, Scenario::Strike::None, "", {}},
      {"slow",
       "200 ms round trip at 40 KB/s",
       R"({"link.latency":{"role":"desktop","ms":100},)"
       R"("link.bandwidth":{"role":"desktop","bytes_per_second":40000}})",
       0,
       Scenario::Strike::None,
       "",
       {}},
      {"loss", "5 % packet loss", "", 5, Scenario::Strike::None, "", {}},
      {"blackhole", seconds(durations.blackhole) + " s blackhole mid-stream", "", 0,
       Scenario::Strike::MidStream,
       R"({"link.blackhole":{"role":"desktop","ms":)" + ms(durations.blackhole) + "}}",
       durations.blackhole},
      {"stall", seconds(durations.stall) + " s stall, a page's write", "", 0,
       Scenario::Strike::BeforePage,
       R"({"link.stall":{"role":"desktop","ms":)" + ms(durations.stall) + "}}", durations.stall},
      {"stall-stream", seconds(durations.stall) + " s stall mid-stream", "", 0,
       Scenario::Strike::MidStream,
       R"({"link.stall":{"role":"desktop","ms":)" + ms(durations.stall) + "}}", durations.stall},
  };
}

}  // namespace link_bench
