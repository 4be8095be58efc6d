#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <vector>

#include <platform/process.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

// The socket inodes of the listeners that take connections to 127.0.0.1 on the port (bound to
// it, to any IPv4 address, or to an IPv6 one that covers it), from the kernel's tables under
// `proc` (net/tcp and net/tcp6).
std::vector<ino_t> loopback_listeners(std::uint16_t port,
                                      const std::filesystem::path& proc = "/proc");

// The inodes of the sockets among a process's descriptors; nothing when they cannot be read.
std::optional<std::set<ino_t>> socket_inodes(pid_t pid,
                                             const std::filesystem::path& proc = "/proc");

// Whom the port answers for: nobody yet, the child alone, or someone else (also when the child
// listens beside another).
enum class PortHolder { Nobody, Child, Other };
PortHolder port_holder(const std::vector<ino_t>& listeners, const std::set<ino_t>& child_sockets);

struct ListenerWait {
  // The page stops asking the agent server after about as long.
  std::chrono::milliseconds limit{20000};
  std::chrono::milliseconds interval{10};
};

// Waits until the agent server listens on its port, and checks the listener is its own: between
// the port's probe and the child's bind another program (of any account) may take the port, and
// would then be sent the token and trusted. The error says what happened instead.
tenvora::Result<void> confirm_own_listener(const platform::Child& child, std::uint16_t port,
                                           ListenerWait wait = {});

}  // namespace tenvora_desktop
