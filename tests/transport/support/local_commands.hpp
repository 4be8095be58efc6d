#pragma once

#include <string>
#include <utility>

#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace transport_test {

// The phone's answers as a job receives them, with no one waiting for the reply.
inline tenvora_remote_transport::LocalCommand approval(std::string id, std::string decision) {
  using tenvora_remote_transport::LocalCommand;
  return LocalCommand{LocalCommand::Approval{std::move(id), std::move(decision), {}, {}}};
}

inline tenvora_remote_transport::LocalCommand interaction(
    std::string id, tenvora_remote_transport::LocalInteractionResponse response) {
  using tenvora_remote_transport::LocalCommand;
  return LocalCommand{LocalCommand::Interaction{std::move(id), std::move(response), {}, {}}};
}

}  // namespace transport_test
