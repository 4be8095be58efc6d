#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "tenvora/test_build.hpp"

namespace tenvora {

inline constexpr bool kTestBuild = TENVORA_TEST_BUILD();

// A switch that points the application at a stand-in (a relay, an update host, a helper
// program): its non-empty value in a test build. A release build reads no environment here and
// answers nothing for every name, so no setting a user's environment carries can redirect it.
inline std::optional<std::string> test_switch([[maybe_unused]] const char* name) {
#if TENVORA_TEST_BUILD()
  if (const char* value = std::getenv(name); value && *value) return std::string(value);
#endif
  return std::nullopt;
}

}  // namespace tenvora
