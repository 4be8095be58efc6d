#pragma once

#include <map>
#include <string>

namespace transport_e2e {

// A helper program's "--name=value" arguments by name; any other argument is passed over.
std::map<std::string, std::string> long_options(int argc, char** argv);

}  // namespace transport_e2e
