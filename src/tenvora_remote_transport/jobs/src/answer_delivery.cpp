/*
 * Hands an answer to a running job as a command and turns what comes back into one verdict for the
 * sender. The deliver functions build the command with the matching hand function and pass it to
 * settle_answer, which waits up to the limit. The command and the handed answer both carry the
 * claim, so a failed wait can still be judged by whether the job took the answer.
 */
#include "tenvora_remote_transport/jobs/answer_delivery.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

constexpr CommandTexts kApprovalTexts{"Remote approval channel closed",
                                      "Remote approval timed out"};
constexpr CommandTexts kInteractionTexts{"Remote interaction channel closed",
                                         "Remote interaction timed out"};

}  // namespace

HandedAnswerCommand hand_approval(LocalTaskHandle handle, std::string approval_id,
                                  std::string decision, CommandClaim claim) {
  // The reply end travels inside the command; the job's result comes back on the end given to
  // hand_command.
  auto [reply, answer] = fw::oneshot<tenvora::Result<void>>();
  LocalCommand command{
      LocalCommand::Approval{std::move(approval_id), std::move(decision), std::move(reply), claim}};
  return {hand_command(std::move(handle), std::move(command), std::move(answer)), claim,
          kApprovalTexts};
}

HandedAnswerCommand hand_interaction(LocalTaskHandle handle, std::string request_id,
                                     LocalInteractionResponse response, CommandClaim claim) {
  auto [reply, answer] = fw::oneshot<tenvora::Result<void>>();
  LocalCommand command{LocalCommand::Interaction{std::move(request_id), std::move(response),
                                                 std::move(reply), claim}};
  return {hand_command(std::move(handle), std::move(command), std::move(answer)), claim,
          kInteractionTexts};
}

// A success is returned before the claim is touched. After a failure the withdrawal comes first,
// because only when it succeeds is Cancelled true: the job can no longer act on the answer.
boost::asio::awaitable<tenvora::Result<void>> settle_answer(fw::Clock& clock,
                                                            std::chrono::milliseconds limit,
                                                            HandedAnswerCommand handed) {
  CommandClaim claim = handed.claim;
  auto settling = settle_command(clock, limit, std::move(handed.command), handed.texts);
  auto delivered = co_await std::move(settling);
  if (delivered) co_return delivered;
  // Never taken: the answer is void here, and its sender may offer it again.
  if (claim.withdraw()) co_return fail(ErrorKind::Cancelled, delivered.error());
  // Too late for the reply, but the job acted on the answer: it stands.
  if (delivered.error_kind() == ErrorKind::TimedOut && claim.taken()) {
    co_return tenvora::Result<void>();
  }
  // Other failures pass unchanged, such as a refusal the job sent after taking the answer.
  co_return delivered;
}

boost::asio::awaitable<tenvora::Result<void>> deliver_approval(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string approval_id, std::string decision, CommandClaim claim) {
  auto settling = settle_answer(
      clock, limit, hand_approval(handle, std::move(approval_id), std::move(decision), claim));
  auto delivered = co_await std::move(settling);
  co_return delivered;
}

// Differs from deliver_approval only in the command's payload and error texts.
boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response, CommandClaim claim) {
  auto settling = settle_answer(
      clock, limit, hand_interaction(handle, std::move(request_id), std::move(response), claim));
  auto delivered = co_await std::move(settling);
  co_return delivered;
}

}  // namespace tenvora_remote_transport
