#include "tenvora_remote/protocol/relay_origin.hpp"

#include <cstdlib>

namespace tenvora_remote::protocol {

std::string relay_https_origin() {
#if TENVORA_TEST_BUILD
  if (const char* override_origin = std::getenv("TENVORA_TEST_RELAY_ORIGIN");
      override_origin != nullptr && *override_origin != '\0') {
    return override_origin;
  }
#endif
  return std::string("https://") + TENVORA_RELAY_HOST;
}

}  // namespace tenvora_remote::protocol
