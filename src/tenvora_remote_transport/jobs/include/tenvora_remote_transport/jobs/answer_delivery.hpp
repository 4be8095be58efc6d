#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "framework/async/clock.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// The phone's answers brought to the job that waits for them.
namespace tenvora_remote_transport {

// Hands an answer to a job and waits for its reply, both within `limit`. When the delivery fails
// before the job took or held the answer (the limit passed, the job had ended), the answer is
// withdrawn and never acted on, and the error is of kind Cancelled. One the job took at once
// stands though its reply is late; one it held fails with TimedOut when its reply is late, and
// `claim` (the answer's) tells whether it was acted on meanwhile.
boost::asio::awaitable<tenvora::Result<void>> deliver_approval(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string approval_id, std::string decision, CommandClaim claim = {});
boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response, CommandClaim claim = {});

}  // namespace tenvora_remote_transport
