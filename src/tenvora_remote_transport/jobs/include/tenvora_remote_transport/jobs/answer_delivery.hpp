#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <string>

#include "framework/async/clock.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

// The phone's answers brought to the job that waits for them.
namespace tenvora_remote_transport {

// An answer handed to its job: in the job's channel at once when there is room, so answers reach
// the job in the order they came. Its claim is the answer's.
struct HandedAnswerCommand {
  HandedCommand command;
  CommandClaim claim;
  CommandTexts texts;
};
HandedAnswerCommand hand_approval(LocalTaskHandle handle, std::string approval_id,
                                  std::string decision, CommandClaim claim = {});
HandedAnswerCommand hand_interaction(LocalTaskHandle handle, std::string request_id,
                                     LocalInteractionResponse response, CommandClaim claim = {});

// Waits, within `limit`, for room if the answer is not in the channel yet and for the job's
// reply. When the delivery fails before the job took or held the answer (the limit passed, the
// job had ended), the answer is withdrawn and never acted on, and the error is of kind Cancelled.
// One the job took at once stands though its reply is late; one it held fails with TimedOut when
// its reply is late, and the claim tells whether it was acted on meanwhile.
boost::asio::awaitable<tenvora::Result<void>> settle_answer(fw::Clock& clock,
                                                            std::chrono::milliseconds limit,
                                                            HandedAnswerCommand handed);

// Hands an answer over and settles it.
boost::asio::awaitable<tenvora::Result<void>> deliver_approval(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string approval_id, std::string decision, CommandClaim claim = {});
boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response, CommandClaim claim = {});

}  // namespace tenvora_remote_transport
