/*
 * Asks `ss` for the established TCP connections to a port, keeps the rows that belong to this
 * process and adds up their send queues.
 */
#include "socket_queue.hpp"

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <sstream>
#include <string>

namespace link_bench {

std::optional<std::size_t> unsent_bytes_to(std::uint16_t port) {
  const std::string command =
      "ss -tnpH state established '( dport = :" + std::to_string(port) + " )' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // A non-zero exit gives no answer at all, so a missing `ss` is not mistaken for an empty queue.
  if (::pclose(pipe) != 0) return std::nullopt;

  // "Recv-Q Send-Q local peer users:(("name",pid=N,fd=M))" per connection.
  const std::string own = "pid=" + std::to_string(::getpid()) + ",";
  std::size_t unsent = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // The comma that ends `own` keeps pid=12 from matching pid=123.
    if (line.find(own) == std::string::npos) continue;
    std::istringstream fields(line);
    std::size_t received = 0;
    std::size_t queued = 0;
    if (fields >> received >> queued) unsent += queued;
  }
  return unsent;
}

}  // namespace link_bench
