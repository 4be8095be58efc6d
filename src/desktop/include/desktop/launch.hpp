#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <platform/process.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

inline constexpr std::uint16_t kFallbackPort = 8765;

// The loopback port for the agent server: bound once on 127.0.0.1:0 and released at once.
std::uint16_t probe_port();

// 64 lowercase hexadecimal characters from two random version-4 UUIDs.
std::string make_api_token();

struct ServerUrls {
  std::string http;
  std::string ws;
};
ServerUrls server_urls(std::uint16_t port);

// The page initialization script: the four page globals as one line.
std::string build_init_script(const ServerUrls& urls, const std::string& token,
                              const std::string& platform);

// Where the check that the listener on the port is the agent server's own stands. The page sends
// the token nowhere while it is Confirming; a failed start gives it the port where nothing
// answers.
enum class ListenerCheck { Confirming, Confirmed, Failed };
// Put after the four globals: where the check stands, as the page global
// "__TENVORA_AGENT_SERVER__" ("confirming", "confirmed" or "failed").
std::string listener_check_script(ListenerCheck check);
// The DOM event on the window that tells a page loaded while confirming that the check has ended.
inline constexpr const char* kListenerCheckEvent = "tenvora:agent-server";

// The per-user state directory; computed afresh, never created.
std::filesystem::path state_dir();
// The state directory's logs folder: the agent server's log and crash reports.
std::filesystem::path logs_dir();

// The agent server executable; may not exist.
std::filesystem::path server_bin();
// The last resort of server_bin: this checkout's development agent server, in a test build only.
std::optional<std::filesystem::path> development_server_bin();

// Opens logs/quillomast-server.log (0600; missing folders 0700) for writing after keeping the
// previous one as .old.
std::optional<platform::Fd> server_log_file();

// Everything the agent server is started with.
platform::ChildSpec server_launch_spec(std::uint16_t port, const std::string& api_token);

}  // namespace tenvora_desktop
