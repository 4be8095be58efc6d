#include <cstdlib>

#include "tenvora_remote/relay_client/relay_http.hpp"

namespace tenvora_remote {

std::string relay_origin() {
#if TENVORA_TEST_BUILD
  if (const char* value = std::getenv("TENVORA_TEST_RELAY_ORIGIN"); value && *value) return value;
#endif
  return std::string("https://") + TENVORA_RELAY_HOST;
}

std::string relay_connect_url(const std::string& origin) {
  constexpr std::string_view kHttps = "https://";
  std::string_view rest(origin);
  if (rest.starts_with(kHttps)) rest.remove_prefix(kHttps.size());
  return "wss://" + std::string(rest) + "/v1/connect";
}

}  // namespace tenvora_remote
