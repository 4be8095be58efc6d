#pragma once

#include <tenvora/result.hpp>

namespace netns_test {

// Success when this process runs in the network namespace in-netns.sh made for it; otherwise why
// not, fit for GTEST_SKIP. A stray TENVORA_TEST_NETNS names another namespace and does not count.
tenvora::Result<void> own_network_namespace();

}  // namespace netns_test
