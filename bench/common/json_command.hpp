#pragma once

#include <boost/json/value.hpp>
#include <string>

namespace bench {

// Runs a shell command that prints one JSON document and returns it parsed; throws when the
// command cannot start, exits with an error or prints nothing.
boost::json::value run_json_command(const std::string& command);

}  // namespace bench
