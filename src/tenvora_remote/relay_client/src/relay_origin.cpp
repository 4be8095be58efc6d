/*
 * Supplies the relay's HTTPS origin and derives the WebSocket connect URL from an origin, swapping
 * a leading https scheme for wss and appending a fixed path.
 */
#include "tenvora_remote/protocol/relay_origin.hpp"
#include "tenvora_remote/relay_client/relay_client.hpp"

namespace tenvora_remote {

std::string relay_origin() {
  return protocol::relay_https_origin();
}

std::string relay_connect_url(const std::string& origin) {
  constexpr std::string_view kHttps = "https://";
  std::string_view rest(origin);
  if (rest.starts_with(kHttps)) rest.remove_prefix(kHttps.size());
  return "wss://" + std::string(rest) + "/v1/connect";
}

}  // namespace tenvora_remote
