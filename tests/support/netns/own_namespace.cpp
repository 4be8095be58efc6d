/*
 * Tells whether the process runs in the network namespace made for it, by comparing the name in
 * the environment with the one the kernel reports.
 */
#include "netns/own_namespace.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace netns_test {

tenvora::Result<void> own_network_namespace() {
  const char* named = std::getenv("TENVORA_TEST_NETNS");
  if (named == nullptr) {
    const char* why = std::getenv("TENVORA_TEST_NETNS_UNAVAILABLE");
    return tenvora::fail(
        std::string("no network namespace of its own: ") +
        (why != nullptr ? why : "not run through tests/support/netns/in-netns.sh"));
  }
  // readlink writes no terminating null; the zeroed array and the byte held back keep link a C
  // string for the message below.
  char link[64] = {};
  const ssize_t n = ::readlink("/proc/self/ns/net", link, sizeof link - 1);
  if (n <= 0) return tenvora::fail("no network namespace of its own: /proc/self/ns/net unreadable");
  if (std::string(link, static_cast<std::size_t>(n)) != named)
    return tenvora::fail(std::string("no network namespace of its own: TENVORA_TEST_NETNS names ") +
                         named + ", this process runs in " + link);
  return {};
}

}  // namespace netns_test
