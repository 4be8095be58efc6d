#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <tenvora/result.hpp>

namespace fw::updater {

// A semantic version (2.0.0): build metadata is kept but takes no part in the order.
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre_release;
  std::string build;
};

tenvora::Result<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a precedes, equals or follows b.
int compare(const SemVer& a, const SemVer& b);

}  // namespace fw::updater
