#pragma once

#include <optional>
#include <vector>

#include "link_figures.hpp"
#include "link_run.hpp"
#include "stop_in_stall.hpp"

namespace link_bench {

struct ScenarioResult {
  LinkRecord record;
  LinkFigures figures;
  double load = 0;  // the machine's load average when the scenario began
};

// The table, a note per scenario, and the goals as yes/no lines.
void print_report(const std::vector<ScenarioResult>& results,
                  const std::optional<StopInStall>& stop, double load_before, double load_after);

}  // namespace link_bench
