/*
 * Builds the relay's https origin from TENVORA_RELAY_HOST unless the test switch supplies a whole
 * origin instead.
 */
#include "tenvora_remote/protocol/relay_origin.hpp"

#include <tenvora/test_switch.hpp>

namespace tenvora_remote::protocol {

std::string relay_https_origin() {
  if (auto origin = tenvora::test_switch("TENVORA_TEST_RELAY_ORIGIN")) return *origin;
  return std::string("https://") + TENVORA_RELAY_HOST;
}

}  // namespace tenvora_remote::protocol
