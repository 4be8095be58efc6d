/*
 * Confirms that the agent server's port is listened on by the child process itself. The kernel's
 * TCP tables give the socket inodes listening on the port, the links in the child's descriptor
 * folder give the inodes it holds, and port_holder compares the two. confirm_own_listener repeats
 * this until the child holds all of those listeners, and fails on another holder, an ended child,
 * unreadable descriptors or the time limit.
 */
#include "desktop/listener_owner.hpp"

#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>

#include <tenvora/text_file.hpp>

namespace tenvora_desktop {

namespace {

namespace fs = std::filesystem;

// The listening state as the table's state column writes it, in hexadecimal.
constexpr const char* kListen = "0A";

// An address of the kernel's table: each 32-bit word as hexadecimal of its value in host order,
// so the words' bytes in memory are the address's bytes in network order.
std::vector<unsigned char> address_bytes(const std::string& hex) {
  std::vector<unsigned char> out;
  // An IPv4 address is one word of eight digits and an IPv6 address four; a shorter rest at the
  // end is ignored.
  for (std::size_t at = 0; at + 8 <= hex.size(); at += 8) {
    // On a little-endian machine "0100007F" becomes the bytes 7F 00 00 01 in memory, which is
    // 127.0.0.1.
    const auto word = static_cast<std::uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16));
    unsigned char bytes[4];
    std::memcpy(bytes, &word, 4);
    out.insert(out.end(), bytes, bytes + 4);
  }
  return out;
}

// Whether a listener on this local address takes connections to 127.0.0.1.
bool covers_loopback(const std::vector<unsigned char>& a) {
  static constexpr std::array<unsigned char, 4> kLoopback{127, 0, 0, 1};
  static constexpr std::array<unsigned char, 4> kAny{0, 0, 0, 0};
  const auto is4 = [&](auto first, const auto& want) {
    return std::equal(want.begin(), want.end(), first);
  };
  if (a.size() == 4) return is4(a.begin(), kLoopback) || is4(a.begin(), kAny);
  if (a.size() != 16) return false;
  // The IPv6 any address counts because a dual-stack socket bound to it takes IPv4 connections
  // too. The IPv6 loopback address ::1 does not count, as it never receives connections to
  // 127.0.0.1.
  const bool any6 = std::all_of(a.begin(), a.end(), [](unsigned char b) { return b == 0; });
  const bool mapped =
      std::all_of(a.begin(), a.begin() + 10, [](unsigned char b) { return b == 0; }) &&
      a[10] == 0xff && a[11] == 0xff;
  return any6 || (mapped && (is4(a.begin() + 12, kLoopback) || is4(a.begin() + 12, kAny)));
}

// Appends to the list, so that the IPv4 and IPv6 tables can fill the same one. A table that cannot
// be read adds nothing.
void read_table(const fs::path& table, std::uint16_t port, std::vector<ino_t>& out) {
  std::istringstream in(tenvora::read_file(table).value_or(""));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode))
      continue;
    const auto colon = local.find(':');
    if (state != kListen || colon == std::string::npos) continue;
    // The number conversions throw on text they cannot read; such a line is skipped and the rest
    // of the table still counts.
    try {
      // The table writes the port in hexadecimal: 1F90 is 8080.
      if (std::stoul(local.substr(colon + 1), nullptr, 16) != port) continue;
      if (!covers_loopback(address_bytes(local.substr(0, colon)))) continue;
      out.push_back(static_cast<ino_t>(std::stoull(inode)));
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

std::vector<ino_t> loopback_listeners(std::uint16_t port, const fs::path& proc) {
  std::vector<ino_t> out;
  read_table(proc / "net" / "tcp", port, out);
  read_table(proc / "net" / "tcp6", port, out);
  return out;
}

// Nothing means the descriptor folder could not be opened, which the caller must tell apart from
// an empty set: a process that holds no sockets.
std::optional<std::set<ino_t>> socket_inodes(pid_t pid, const fs::path& proc) {
  std::set<ino_t> out;
  std::error_code ec;
  fs::directory_iterator it(proc / std::to_string(pid) / "fd", ec);
  if (ec) return std::nullopt;
  for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
    const std::string target = fs::read_symlink(it->path(), ec).string();
    if (ec) {
      // A descriptor can close between the listing and the reading of its link. The error is
      // cleared because the loop's condition would otherwise end the walk there.
      ec.clear();
      continue;
    }
    // "socket:[12345]"
    if (target.starts_with("socket:[") && target.ends_with("]"))
      out.insert(static_cast<ino_t>(std::stoull(target.substr(8, target.size() - 9))));
  }
  return out;
}

PortHolder port_holder(const std::vector<ino_t>& listeners, const std::set<ino_t>& child_sockets) {
  // Must come first: all_of is true for an empty list and would name the child as holder.
  if (listeners.empty()) return PortHolder::Nobody;
  // One listener outside the child's set is enough for Other: listeners 11 and 12 against a child
  // holding only 11 give Other.
  const bool all_child = std::all_of(listeners.begin(), listeners.end(),
                                     [&](ino_t inode) { return child_sockets.contains(inode); });
  return all_child ? PortHolder::Child : PortHolder::Other;
}

tenvora::Result<void> confirm_own_listener(const platform::Child& child, std::uint16_t port,
                                           ListenerWait wait) {
  std::string on_port = "port ";
  on_port += std::to_string(port);
  // The steady clock keeps the limit unaffected by changes to the system time.
  const auto give_up = std::chrono::steady_clock::now() + wait.limit;
  for (;;) {
    const auto listeners = loopback_listeners(port);
    PortHolder holder = PortHolder::Nobody;
    // The child's descriptors only once something listens: the table is the cheaper read.
    if (!listeners.empty()) {
      const auto own = socket_inodes(child.pid());
      // Unconfirmed is refused: a child that hides its descriptors cannot be told from another.
      if (!own && child.running())
        return tenvora::fail("the agent server's descriptors cannot be read to confirm it holds " +
                             on_port);
      holder = port_holder(listeners, own.value_or(std::set<ino_t>{}));
    }
    // Read by number: a child that ended meanwhile may have handed it to another process.
    if (holder == PortHolder::Child && child.running()) return {};
    if (holder == PortHolder::Other)
      return tenvora::fail(on_port + " is held by another program, not the agent server");
    // Also ends the wait when the child held the listener above but had stopped by the time it was
    // asked.
    if (!child.running())
      return tenvora::fail("the agent server ended before it listened on " + on_port);
    // Checked after the look at the port, so even a limit of zero gets one full pass.
    if (std::chrono::steady_clock::now() >= give_up)
      return tenvora::fail("the agent server did not listen on " + on_port + " within " +
                           std::to_string(wait.limit.count() / 1000) + " s");
    std::this_thread::sleep_for(wait.interval);
  }
}

}  // namespace tenvora_desktop
