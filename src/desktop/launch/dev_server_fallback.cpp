#include <tenvora/test_build.hpp>

#include "desktop/launch.hpp"
#if TENVORA_TEST_BUILD()
#include <tenvora/build_paths.hpp>
#endif

namespace tenvora_desktop {

// Alone in its file: only this file differs between a test build and a release build, which
// holds no path of the machine it was built on.
std::optional<std::filesystem::path> development_server_bin() {
#if TENVORA_TEST_BUILD()
  return std::filesystem::path(build_paths::dev_server_bin());
#else
  return std::nullopt;
#endif
}

}  // namespace tenvora_desktop
