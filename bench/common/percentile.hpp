#pragma once

#include <vector>

namespace bench {

// The nearest-rank percentile (p in (0, 1]) of the samples; 0 for none.
double percentile(std::vector<double> samples, double p);

}  // namespace bench
