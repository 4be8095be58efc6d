#pragma once

#include <string>

#include <tenvora/result.hpp>

namespace netns_test {

// Runs an nft script (`nft -f`) and returns what it printed. Refuses unless this process runs in
// the namespace in-netns.sh made for it, so the host's packet filter is never touched.
tenvora::Result<std::string> run_nft(const std::string& script);

}  // namespace netns_test
