#pragma once

#include "soak/soak_options.hpp"

namespace link_soak {

// The soak, from the set-up to the summary, in the network namespace the caller made; throws
// when the set-up fails. -> the process's exit code.
int run_soak(const SoakOptions& options);

}  // namespace link_soak
