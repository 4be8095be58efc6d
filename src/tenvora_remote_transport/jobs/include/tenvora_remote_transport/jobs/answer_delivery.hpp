#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "framework/async/clock.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote_transport/link/local_tasks.hpp"

// The phone's answers brought to the job that waits for them.
namespace tenvora_remote_transport {

// Hands an answer to a job and waits for its reply, both within `limit`. When the limit passes
// before the job took the answer, the answer is withdrawn and never acted on; one the job took
// stands.
boost::asio::awaitable<tenvora::Result<void>> deliver_approval(fw::Clock& clock,
                                                               std::chrono::milliseconds limit,
                                                               const LocalTaskHandle& handle,
                                                               std::string approval_id,
                                                               std::string decision);
boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response);

}  // namespace tenvora_remote_transport
