/*
 * Starts the program again through the namespace script, and checks for the namespace before
 * writing its TCP buffer sizes.
 */
#include "netns_entry.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <tenvora/build_paths.hpp>
#include "netns/own_namespace.hpp"

namespace link_bench {

void run_through_in_netns(char** argv) {
  // Either variable means the script has run already; without this test the program would keep
  // starting itself again.
  if (std::getenv("TENVORA_TEST_NETNS") != nullptr ||
      std::getenv("TENVORA_TEST_NETNS_UNAVAILABLE") != nullptr)
    return;
  // The script's shell would be /proc/self/exe by the time it runs the program.
  char self[PATH_MAX] = {};
  // readlink adds no ending zero, so one byte of the zeroed array is held back for it.
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
  std::string script = std::string(build_paths::source_dir()) + "/tests/support/netns/in-netns.sh";
  std::string shell = "sh";
  std::vector<char*> args{shell.data(), script.data(), self};
  for (char** a = argv + 1; *a != nullptr; ++a) args.push_back(*a);
  args.push_back(nullptr);
  ::execv("/bin/sh", args.data());
}

tenvora::Result<void> in_own_namespace() {
  return netns_test::own_network_namespace();
}

tenvora::Result<void> set_tcp_buffers(const std::string& sizes) {
  auto own = netns_test::own_network_namespace();
  if (!own) return std::move(own).take_error();
  for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
    std::ofstream out(path);
    out << sizes << '\n';
    // Closing flushes the text, so a write the kernel refuses shows in the stream's state tested
    // next.
    out.close();
    if (!out) return tenvora::fail(std::string("could not write ") + path);
  }
  return {};
}

}  // namespace link_bench
