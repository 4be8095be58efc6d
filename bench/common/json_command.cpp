/*
 * Gathers everything a shell command prints through a pipe, then parses it as one document.
 */
#include "common/json_command.hpp"

#include <stdio.h>

#include <array>
#include <boost/json/parse.hpp>
#include <stdexcept>

namespace bench {

boost::json::value run_json_command(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("could not start " + command);
  std::string out;
  std::array<char, 65536> buffer{};
  while (auto n = std::fread(buffer.data(), 1, buffer.size(), pipe)) out.append(buffer.data(), n);
  // pclose waits for the command and returns its status, so the output of a failed one is not
  // parsed.
  if (::pclose(pipe) != 0 || out.empty()) throw std::runtime_error("failed: " + command);
  return boost::json::parse(out);
}

}  // namespace bench
