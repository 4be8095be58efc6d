#include "tenvora_remote_transport/link/trace.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tenvora_remote_transport {

void remote_transport_trace(std::string_view message) {
  if (std::getenv("TENVORA_REMOTE_TRACE") == nullptr) return;
  // One write per line, so lines of concurrent workers do not interleave.
  std::string line = "[tenvora_remote_transport] ";
  line.append(message);
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace tenvora_remote_transport
