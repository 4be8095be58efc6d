#pragma once

#include <string>

#include <tenvora/result.hpp>

namespace link_bench {

// Started outside tests/support/netns/in-netns.sh, runs this program again through it with the
// same arguments; returns when the script has been passed already (inside a namespace of its own,
// or told why none could be made), or when it cannot be run.
void run_through_in_netns(char** argv);

// Success in the network namespace in-netns.sh made for this process; otherwise why not.
tenvora::Result<void> in_own_namespace();

// Sets the namespace's TCP buffer sizes (net.ipv4.tcp_rmem and tcp_wmem, "min default max") for
// the sockets made from now on; refused outside the namespace of this process's own.
tenvora::Result<void> set_tcp_buffers(const std::string& sizes);

}  // namespace link_bench
