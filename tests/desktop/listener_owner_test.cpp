/*
 * Checks that a loopback port counts as the agent server's only when the spawned child itself
 * holds each listener on it. The decision and the reading of the kernel's socket tables are tested
 * on fixed data; after that, confirm_own_listener runs against real Python children and real
 * sockets. Those tests share one shape: get a port, start a child, ask for confirmation, kill the
 * child if it would keep running, and then look at the result. The kill comes first because a
 * failed ASSERT leaves the test at once and would skip it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "../support/temp_dir.hpp"
#include "desktop/launch.hpp"
#include "desktop/listener_owner.hpp"

namespace {

using namespace std::chrono_literals;
using tenvora_desktop::confirm_own_listener;
using tenvora_desktop::loopback_listeners;
using tenvora_desktop::port_holder;
using tenvora_desktop::PortHolder;

TEST(ListenerOwner, ThePortIsTheChildsOnlyWhenEveryListenerOnItIs) {
  struct Case {
    const char* what;
    std::vector<ino_t> listeners;
    std::set<ino_t> child;
    PortHolder holder;
  };
  // Child needs a non-empty listener list whose inodes are all in the child's set. {8, 9} against
  // {7, 8} gives Other because 9 is foreign, even though 8 belongs to the child. The child's 7
  // changes nothing, as a process may hold sockets that do not listen on this port.
  const Case cases[] = {
      {"nobody listens yet", {}, {7, 8}, PortHolder::Nobody},
      {"the child's socket", {8}, {7, 8}, PortHolder::Child},
      {"another's socket", {9}, {7, 8}, PortHolder::Other},
      {"the child's beside another's", {8, 9}, {7, 8}, PortHolder::Other},
      {"a listener while the child holds nothing", {8}, {}, PortHolder::Other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(port_holder(c.listeners, c.child), c.holder);
  }
}

// The kernel's tables, as /proc/net/tcp and tcp6 write them on a little-endian machine.
TEST(ListenerOwner, ReadsTheListenersThatTakeLoopbackConnections) {
  // loopback_listeners takes the root of the proc tree as its second argument, so a temporary
  // folder with net/tcp and net/tcp6 can take the place of /proc.
  test_support::TempDir proc;
  std::filesystem::create_directories(proc.path / "net");
  // The kernel puts this heading above the rows, so the reader has to get past it without taking
  // it for a socket.
  const char* heading =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
  // Port 8765 is 223D.
  std::ofstream(proc.path / "net" / "tcp")
      << heading
      << "   0: 0100007F:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 101 "
         "1 0 100 0 0 10 0\n"  // 127.0.0.1, listening
      << "   1: 00000000:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 102\n"
      << "   2: 0100000A:223D 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 103\n"
      << "   3: 0100007F:223D 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 0 104\n"
      << "   4: 0100007F:223E 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 "
         "105\n";
  std::ofstream(proc.path / "net" / "tcp6")
      << heading
      << "   0: 00000000000000000000000000000000:223D 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 00:00000000 00000000  1000 0 201\n"  // [::]
      << "   1: 0000000000000000FFFF00000100007F:223D 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 00:00000000 00000000  1000 0 202\n"  // [::ffff:127.0.0.1]
      << "   2: 00000000000000000000000001000000:223D 00000000000000000000000000000000:0000 0A "
         "00000000:00000000 00:00000000 00000000  1000 0 203\n";  // [::1] takes no IPv4
  EXPECT_EQ(loopback_listeners(8765, proc.path), (std::vector<ino_t>{101, 102, 201, 202}));
  EXPECT_TRUE(loopback_listeners(1, proc.path).empty());
}

// A loopback port nothing holds now.
std::uint16_t free_port() {
  return tenvora_desktop::probe_port();
}

// Runs the script with python3 -c and hands the child to the caller, who has to kill it unless the
// script ends by itself.
platform::Child start(const std::string& script) {
  platform::ChildSpec spec;
  spec.program = "/usr/bin/python3";
  spec.args = {"-c", script};
  auto child = platform::spawn(std::move(spec));
  EXPECT_TRUE(child) << child.error();
  return std::move(*child);
}

TEST(ListenerOwner, TheAgentServersOwnListenerIsConfirmed) {
  const auto port = free_port();
  // The script keeps its socket open by sleeping after listen. Python needs a moment to start, so
  // confirm_own_listener has to wait for the listener to appear; a single look could come too
  // early.
  const auto child = start("import socket,time\ns=socket.socket()\ns.bind(('127.0.0.1'," +
                           std::to_string(port) + "))\ns.listen()\ntime.sleep(60)");
  const auto confirmed = confirm_own_listener(child, port);
  child.kill();
  EXPECT_TRUE(confirmed) << confirmed.error();
}

// Another program took the port first: the child would fail to bind, and the other would be sent
// the token.
TEST(ListenerOwner, AForeignListenerOnThePortIsRefused) {
  // The test process plays the other program. SOCK_CLOEXEC closes the descriptor when the child
  // executes Python; a child that inherited it would hold the same socket inode, and the listener
  // could pass for its own.
  const int foreign = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(foreign, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(foreign, 1), 0);
  // The socket was bound with port 0, so the kernel chose the port. getsockname reads it back, and
  // ntohs turns it from network into host byte order.
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(foreign, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const auto port = ntohs(address.sin_port);
  const auto child = start("import time\ntime.sleep(60)");
  const auto confirmed = confirm_own_listener(child, port);
  child.kill();
  ::close(foreign);
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(),
            "port " + std::to_string(port) + " is held by another program, not the agent server");
}

TEST(ListenerOwner, AChildThatEndsWithoutListeningIsNoAgentServer) {
  const auto port = free_port();
  // The script exits at once with status 1, so there is nothing to kill, and the error must tell
  // an ended child apart from one that is merely slow.
  const auto child = start("raise SystemExit(1)");
  const auto confirmed = confirm_own_listener(child, port);
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(),
            "the agent server ended before it listened on port " + std::to_string(port));
}

TEST(ListenerOwner, AChildThatNeverListensIsGivenUpAtTheLimit) {
  const auto port = free_port();
  const auto child = start("import time\ntime.sleep(60)");
  // A limit of 0 ms makes the call give up without a long wait, although the child is still alive.
  // The message gives the limit in seconds, hence 0 s.
  const auto confirmed = confirm_own_listener(child, port, {.limit = 0ms});
  child.kill();
  ASSERT_FALSE(confirmed);
  EXPECT_EQ(confirmed.error(),
            "the agent server did not listen on port " + std::to_string(port) + " within 0 s");
}

}  // namespace
