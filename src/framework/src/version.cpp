/*
 * Joins a version's parts into one string, such as 1.4.0-rc.1+77, dropping an empty suffix with
 * its separator.
 */
#include "framework/context.hpp"

namespace fw {

std::string Version::text() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) out += "-" + pre_release;
  if (!build.empty()) out += "+" + build;
  return out;
}

}  // namespace fw
