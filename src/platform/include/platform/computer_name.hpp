#pragma once

#include <optional>
#include <string>

namespace platform {

// The computer's display name as the system reports it: the pretty host name. Nothing when the
// query cannot run, fails, or answers with text that is not UTF-8.
std::optional<std::string> query_computer_name();

}  // namespace platform
