#pragma once

#include <charconv>
#include <chrono>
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

// A switch that shortens or lengthens one of the application's waits, in whole milliseconds;
// nothing when it is unset or is not a number of them.
inline std::optional<std::chrono::milliseconds> test_switch_ms(const char* name) {
  const auto value = test_switch(name);
  if (!value) return std::nullopt;
  long long ms = 0;
  const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), ms);
  if (error != std::errc{} || end != value->data() + value->size() || ms < 0) return std::nullopt;
  return std::chrono::milliseconds(ms);
}

}  // namespace tenvora
