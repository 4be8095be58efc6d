/*
 * Builds the JavaScript that sets the page's window globals: the agent server's loopback
 * addresses, the token, the platform and where the listener check stands. Each value passes
 * through quoted(), so a quote or backslash in it cannot end its string literal early.
 */
#include <cstdio>

#include "desktop/launch.hpp"

namespace tenvora_desktop {

ServerUrls server_urls(std::uint16_t port) {
  const std::string p = std::to_string(port);
  return {"http://127.0.0.1:" + p, "ws://127.0.0.1:" + p};
}

namespace {
std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
}  // namespace

std::string build_init_script(const ServerUrls& urls, const std::string& token,
                              const std::string& platform) {
  return "window.__FENNIMOR_HTTP__=" + quoted(urls.http) +
         ";window.__FENNIMOR_WS__=" + quoted(urls.ws) +
         ";window.__FENNIMOR_API_TOKEN__=" + quoted(token) +
         ";window.__VYX_PLATFORM__=" + quoted(platform) + ";";
}

std::string listener_check_script(ListenerCheck check) {
  // Indexed by the value of ListenerCheck, so the words must stay in that enum's order.
  static constexpr const char* kWords[] = {"confirming", "confirmed", "failed"};
  return "window.__TENVORA_AGENT_SERVER__=" + quoted(kWords[static_cast<int>(check)]) + ";";
}

}  // namespace tenvora_desktop
