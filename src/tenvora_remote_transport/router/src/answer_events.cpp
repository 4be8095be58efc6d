#include "tenvora_remote_transport/router/answer_events.hpp"

#include "tenvora_remote_transport/jobs/answer_delivery.hpp"
#include "tenvora_remote_transport/tasks/answer_consumption.hpp"

#include <algorithm>
#include <functional>

#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watch_rules.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/replies.hpp"
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using tenvora_remote::PersistedRemoteTask;

namespace {

// Hands the answer to the job under `claim`; `expired` turns it into the refusal of its kind.
using Delivery = std::function<HandedAnswerCommand(const LocalTaskHandle&, bool, CommandClaim)>;

// What the router knows of an answer beyond its prompt: whether a desktop inbox could take it.
struct AnswerTraits {
  bool inbox_takes = true;
};

std::optional<LocalJob> job_of(const RouteContext& context, const std::string& session_id,
                               const std::string& task_id) {
  auto found = context.local_tasks.find(LocalTaskKey{session_id, task_id});
  if (found == context.local_tasks.end()) return std::nullopt;
  return found->second;
}

// Whether the answer would reach the job now, decided on a copy of its record (nothing saved).
bool would_deliver(const PersistedRemoteTask& record, const PromptAnswer& answer,
                   std::uint64_t now) {
  std::vector<PersistedRemoteTask> copy{record};
  auto use = consume_answer(copy, record.route_id, record.remote_session_id, record.task_id, answer,
                            true, now);
  return use && *use == AnswerUse::Deliver;
}

// An answer to a continuation's prompt that no desktop inbox takes: no retry could deliver it,
// so the continuation fails now, its prompt left to the desktop. The monitor's channel is closed
// (its only sender dropped), so it ends without telling the end a second time.
boost::asio::awaitable<tenvora::Result<void>> refuse_continuation(RouteContext& context,
                                                                  const std::string& session_id,
                                                                  const std::string& task_id) {
  protocol::TaskFailed failed = task_failed(task_id, phone_failure::kConversationContinueFailed);
  auto telling = send_reply(context, session_id, std::move(failed));
  auto told = co_await std::move(telling);
  if (!told) co_return told;
  context.local_tasks.erase(LocalTaskKey{session_id, task_id});
  auto ending = end_record_with_frame(context, session_id, task_id);
  auto ended = co_await std::move(ending);
  co_return ended;
}

// What is left of an answer once its job has it: the job's reply and, when the job did not act
// on the answer, its release on the record and the job's end. It owns what it needs, as it runs
// while the worker that handed the answer over goes on.
struct Aftermath {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  TransportTiming timing;
  LocalTaskHandle job;
  TaskKey key;
  PromptAnswer answer;
  std::optional<std::uint64_t> expiry;
};

// After a delivery the job refused, or once its channel closed: the job is asked to stop. Only a
// job that has ended leaves its record to be ended here; a live one ends its own task, and a record
// ended under it would take its next prompt into a state that no longer loads.
boost::asio::awaitable<tenvora::Result<void>> give_up(const Aftermath& after) {
  auto interrupting = interrupt_task(*after.timing.clock, after.timing.interrupt_limit, after.job);
  (void)co_await std::move(interrupting);
  if (!after.job.closed()) co_return tenvora::Result<void>();
  auto ending = save_end_prompt_answered(*after.core, after.key);
  auto ended = co_await std::move(ending);
  co_return ended;
}

boost::asio::awaitable<tenvora::Result<void>> settle_on_record(Aftermath after,
                                                               HandedAnswerCommand handed) {
  const CommandClaim claim = handed.claim;
  auto settling =
      settle_answer(*after.timing.clock, after.timing.delivery_limit, std::move(handed));
  auto delivered = co_await std::move(settling);
  if (delivered) co_return tenvora::Result<void>();
  // Not acted on (never taken, or held by a job whose act failed or came late): not consumed
  // after all, so the phone's retry can deliver it.
  bool released = false;
  if (!claim.taken()) {
    auto releasing =
        save_released_answer(*after.core, after.key, after.answer, after.expiry, claim);
    auto release_saved = co_await std::move(releasing);
    if (!release_saved) co_return std::move(release_saved).take_error();
    released = *release_saved;
  }
  if (released) {
    // A job that is only slow to act is left alone: the user answered, and may answer again.
    // Only one that has ended leaves its task to be ended here.
    if (!after.job.closed()) co_return tenvora::Result<void>();
  } else if (delivered.error_kind() == tenvora::ErrorKind::TimedOut) {
    // Acted on after all, only late.
    co_return tenvora::Result<void>();
  }
  auto giving_up = give_up(after);
  auto given_up = co_await std::move(giving_up);
  co_return given_up;
}

// A job without a record takes the answer as it came; whatever becomes of it, the phone's event
// is handled.
boost::asio::awaitable<tenvora::Result<void>> settle_without_record(
    std::shared_ptr<fw::Clock> clock, std::chrono::milliseconds limit, HandedAnswerCommand handed) {
  auto settling = settle_answer(*clock, limit, std::move(handed));
  (void)co_await std::move(settling);
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> resolve(
    RouteContext& context, const std::string& session_id, const std::string& task_id,
    const PromptAnswer& answer, AnswerTraits traits, const Delivery& delivery) {
  auto& core = *context.core;
  std::optional<LocalJob> job = job_of(context, session_id, task_id);
  auto record = stored_task(core, context.route_id, session_id, task_id);
  if (!record) co_return std::move(record).take_error();

  if (!record->has_value()) {
    if (!job) co_return tenvora::Result<void>();
    auto settling = settle_without_record(context.timing.clock, context.timing.delivery_limit,
                                          delivery(job->handle, false, CommandClaim()));
    auto settled = finish_or_hand_over(context, std::move(settling));
    co_return co_await std::move(settled);
  }

  const std::uint64_t now = core.now_millis();
  if (job && job->kind == JobKind::Continuation && !traits.inbox_takes &&
      would_deliver(**record, answer, now)) {
    job.reset();
    auto refusing = refuse_continuation(context, session_id, task_id);
    auto refused = co_await std::move(refusing);
    co_return refused;
  }

  const bool job_lives = job.has_value();
  const TaskKey key{context.route_id, session_id, task_id};
  std::optional<std::uint64_t> expiry;
  auto consuming = save_consumed_answer(core, key, answer, job_lives, now, &expiry);
  auto use = co_await std::move(consuming);
  if (!use) co_return std::move(use).take_error();
  if (*use == AnswerUse::Drop) co_return tenvora::Result<void>();

  // In the job's channel now, in the order the phone answered; its reply is not waited for here.
  CommandClaim claim;
  HandedAnswerCommand handed =
      delivery(job->handle, *use == AnswerUse::DeliverExpired, std::move(claim));
  Aftermath after{context.core, context.timing, job->handle, key, answer, expiry};
  auto settling = settle_on_record(std::move(after), std::move(handed));
  auto settled = finish_or_hand_over(context, std::move(settling));
  co_return co_await std::move(settled);
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> resolve_approval(
    RouteContext& context, const std::string& session_id, const std::string& task_id,
    const std::string& approval_id, const std::string& scope, const std::string& decision) {
  if (scope != decision) {
    co_return tenvora::fail(tenvora::ErrorKind::Refused, "invalid Remote approval scope");
  }
  Delivery delivery = [&](const LocalTaskHandle& job, bool expired, CommandClaim claim) {
    return hand_approval(job, approval_id, expired ? "deny" : decision, std::move(claim));
  };
  const PromptAnswer answer{"approval", approval_id};
  auto resolving = resolve(context, session_id, task_id, answer, AnswerTraits(), delivery);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

boost::asio::awaitable<tenvora::Result<void>> resolve_interaction(
    RouteContext& context, LocalInteractionResponse response, const std::string& session_id,
    const std::string& task_id, const std::string& request_id, const std::string& kind) {
  Delivery delivery = [&](const LocalTaskHandle& job, bool expired, CommandClaim claim) {
    return hand_interaction(job, request_id, expired ? fail_safe(response) : response,
                            std::move(claim));
  };
  const PromptAnswer answer{kind, request_id};
  const AnswerTraits traits{inbox_takes(response)};
  auto resolving = resolve(context, session_id, task_id, answer, traits, delivery);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

}  // namespace tenvora_remote_transport
