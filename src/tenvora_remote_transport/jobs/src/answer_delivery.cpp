#include "tenvora_remote_transport/jobs/answer_delivery.hpp"
#include "framework/async/timeout.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

struct Texts {
  const char* closed;
  const char* timed_out;
};
constexpr Texts kApprovalTexts{"Remote approval channel closed", "Remote approval timed out"};
constexpr Texts kInteractionTexts{"Remote interaction channel closed",
                                  "Remote interaction timed out"};

// Sends the command (waiting for room) and waits for the job's reply.
boost::asio::awaitable<tenvora::Result<void>> hand_over(
    LocalTaskHandle handle, LocalCommand command, fw::OneShotReceiver<tenvora::Result<void>> answer,
    const char* closed) {
  auto sending = handle.send(std::move(command));
  auto sent = co_await std::move(sending);
  if (!sent) co_return fail(ErrorKind::Closed, "Remote task is not active");
  auto receiving = answer.receive();
  auto answered = co_await std::move(receiving);
  if (!answered) co_return fail(ErrorKind::Closed, closed);
  co_return std::move(*answered);
}

boost::asio::awaitable<tenvora::Result<void>> deliver(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    LocalCommand command, fw::OneShotReceiver<tenvora::Result<void>> answer, CommandClaim claim,
    Texts texts) {
  auto inner = hand_over(handle, std::move(command), std::move(answer), texts.closed);
  auto bounded = fw::with_timeout(clock, limit, std::move(inner), texts.timed_out);
  auto delivered = co_await std::move(bounded);
  if (delivered) co_return delivered;
  // Never taken: the answer is void here, and its sender may offer it again.
  if (claim.withdraw()) co_return fail(ErrorKind::Cancelled, delivered.error());
  // Too late for the reply, but the job acted on the answer: it stands.
  if (delivered.error_kind() == ErrorKind::TimedOut && claim.taken()) {
    co_return tenvora::Result<void>();
  }
  co_return delivered;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> deliver_approval(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string approval_id, std::string decision, CommandClaim claim) {
  auto reply = fw::oneshot<tenvora::Result<void>>();
  LocalCommand command{LocalCommand::Approval{std::move(approval_id), std::move(decision),
                                              std::move(reply.first), claim}};
  auto delivering = deliver(clock, limit, handle, std::move(command), std::move(reply.second),
                            claim, kApprovalTexts);
  auto delivered = co_await std::move(delivering);
  co_return delivered;
}

boost::asio::awaitable<tenvora::Result<void>> deliver_interaction(
    fw::Clock& clock, std::chrono::milliseconds limit, const LocalTaskHandle& handle,
    std::string request_id, LocalInteractionResponse response, CommandClaim claim) {
  auto reply = fw::oneshot<tenvora::Result<void>>();
  LocalCommand command{LocalCommand::Interaction{std::move(request_id), std::move(response),
                                                 std::move(reply.first), claim}};
  auto delivering = deliver(clock, limit, handle, std::move(command), std::move(reply.second),
                            claim, kInteractionTexts);
  auto delivered = co_await std::move(delivering);
  co_return delivered;
}

}  // namespace tenvora_remote_transport
