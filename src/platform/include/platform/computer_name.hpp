#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace platform {

// The time the system is given to name the computer: the query blocks the start-up, and a host
// name service that does not answer must not hold it for D-Bus's own 25 seconds.
inline constexpr std::chrono::milliseconds kComputerNameLimit{2000};

// The computer's display name as the system reports it: the pretty host name. Nothing when the
// query cannot run, fails, does not answer within the limit, or answers with text that is not
// UTF-8.
std::optional<std::string> query_computer_name(
    std::chrono::milliseconds limit = kComputerNameLimit);

}  // namespace platform
