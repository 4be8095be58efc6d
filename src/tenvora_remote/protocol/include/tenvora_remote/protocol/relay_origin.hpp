#pragma once

#include <string>

namespace tenvora_remote::protocol {

// The relay's HTTPS origin ("https://" and the configured relay host). Test builds let
// TENVORA_TEST_RELAY_ORIGIN point it at a stand-in relay.
std::string relay_https_origin();

}  // namespace tenvora_remote::protocol
