/*
 * Turns program arguments into a map, skipping argv[0] and letting the last value of a repeated
 * name win.
 */
#include "support/command_line.hpp"

namespace transport_e2e {

std::map<std::string, std::string> long_options(int argc, char** argv) {
  std::map<std::string, std::string> out;
  for (int i = 1; i < argc; ++i) {
    const std::string text = argv[i];
    const auto equals = text.find('=');
    if (text.rfind("--", 0) != 0 || equals == std::string::npos) continue;
    // Split at the first '=', so "--a=b=c" gives "a" the value "b=c".
    out[text.substr(2, equals - 2)] = text.substr(equals + 1);
  }
  return out;
}

}  // namespace transport_e2e
