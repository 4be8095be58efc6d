#include "tenvora_remote_transport/router/answer_events.hpp"

#include "tenvora_remote_transport/jobs/answer_consumption.hpp"
#include "tenvora_remote_transport/jobs/answer_delivery.hpp"

#include <algorithm>
#include <functional>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/jobs/pending_prompts.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/task_records.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

namespace {

// Hands the answer to the job; `expired` turns it into the refusal of its kind.
using Delivery =
    std::function<boost::asio::awaitable<tenvora::Result<void>>(const LocalTaskHandle&, bool)>;

std::optional<LocalTaskHandle> job_of(const RouteContext& context, const std::string& session_id,
                                      const std::string& task_id) {
  auto found = context.local_tasks.find(LocalTaskKey{session_id, task_id});
  if (found == context.local_tasks.end()) return std::nullopt;
  return found->second.handle;
}

tenvora::Result<bool> has_record(tenvora_remote::RemoteCore& core, const std::string& route_id,
                                 const std::string& session_id, const std::string& task_id) {
  auto record = stored_task(core, route_id, session_id, task_id);
  if (!record) return std::move(record).take_error();
  return record->has_value();
}

// After a delivery the job refused, or once its channel closed: the job is asked to stop. Only a
// job that has ended leaves its record to be ended here; a live one ends its own task, and a record
// ended under it would take its next prompt into a state that no longer loads.
boost::asio::awaitable<tenvora::Result<void>> give_up(RouteContext& context,
                                                      const LocalTaskHandle& job,
                                                      const std::string& session_id,
                                                      const std::string& task_id) {
  auto interrupting = interrupt_task(*context.timing.clock, context.timing.interrupt_limit, job);
  (void)co_await std::move(interrupting);
  if (!job.closed()) co_return tenvora::Result<void>();
  const std::string& route_id = context.route_id;
  tenvora_remote::DeviceChange<void> end =
      [&](PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
    if (auto* record = find_task(tasks, route_id, session_id, task_id)) {
      terminalize_persisted_task(*record);
    }
    return {};
  };
  auto updating = context.core->update_device(route_id, std::move(end));
  auto ended = co_await std::move(updating);
  co_return ended;
}

boost::asio::awaitable<tenvora::Result<void>> resolve(RouteContext& context,
                                                      const std::string& session_id,
                                                      const std::string& task_id,
                                                      const PromptAnswer& answer,
                                                      const Delivery& delivery) {
  auto& core = *context.core;
  const std::optional<LocalTaskHandle> job = job_of(context, session_id, task_id);
  auto recorded = has_record(core, context.route_id, session_id, task_id);
  if (!recorded) co_return std::move(recorded).take_error();

  if (!*recorded) {
    // A job without a record (a conversation watcher) takes the answer as it came; whatever
    // becomes of it, the phone's event is handled.
    if (!job) co_return tenvora::Result<void>();
    auto delivering = delivery(*job, false);
    (void)co_await std::move(delivering);
    co_return tenvora::Result<void>();
  }

  const std::uint64_t now = core.now_millis();
  const bool job_lives = job.has_value();
  const std::string& route_id = context.route_id;
  std::optional<std::uint64_t> expiry;
  tenvora_remote::DeviceChange<AnswerUse> consume = [&](PersistedDevice&,
                                                        std::vector<PersistedRemoteTask>& tasks) {
    return consume_answer(tasks, route_id, session_id, task_id, answer, job_lives, now, &expiry);
  };
  // Saved before the job hears of it, so the answer is used once even across a restart.
  auto consuming = core.update_device<AnswerUse>(route_id, std::move(consume));
  auto use = co_await std::move(consuming);
  if (!use) co_return std::move(use).take_error();
  if (*use == AnswerUse::Drop) co_return tenvora::Result<void>();

  auto delivering = delivery(*job, *use == AnswerUse::DeliverExpired);
  auto delivered = co_await std::move(delivering);
  if (delivered) co_return tenvora::Result<void>();
  if (delivered.error_kind() == tenvora::ErrorKind::Cancelled) {
    // The job never took it: not consumed after all, so the phone's retry can deliver it.
    tenvora_remote::DeviceChange<void> release = [&](PersistedDevice&,
                                                     std::vector<PersistedRemoteTask>& tasks) {
      release_answer(tasks, route_id, session_id, task_id, answer, expiry);
      return tenvora::Result<void>();
    };
    auto releasing = core.update_device(route_id, std::move(release));
    auto released = co_await std::move(releasing);
    if (!released) co_return released;
    // A job that is only slow to read its commands is left alone: the user answered, and may
    // answer again. Only one that has ended leaves its task to be ended here.
    if (!job->closed()) co_return tenvora::Result<void>();
  }
  auto giving_up = give_up(context, *job, session_id, task_id);
  auto given_up = co_await std::move(giving_up);
  co_return given_up;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> resolve_approval(
    RouteContext& context, const std::string& session_id, const std::string& task_id,
    const std::string& approval_id, const std::string& scope, const std::string& decision) {
  if (scope != decision) {
    co_return tenvora::fail(tenvora::ErrorKind::Refused, "invalid Remote approval scope");
  }
  const TransportTiming& timing = context.timing;
  Delivery delivery = [&](const LocalTaskHandle& job, bool expired) {
    return deliver_approval(*timing.clock, timing.delivery_limit, job, approval_id,
                            expired ? "deny" : decision);
  };
  const PromptAnswer answer{"approval", approval_id};
  auto resolving = resolve(context, session_id, task_id, answer, delivery);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

boost::asio::awaitable<tenvora::Result<void>> resolve_interaction(
    RouteContext& context, LocalInteractionResponse response, const std::string& session_id,
    const std::string& task_id, const std::string& request_id, const std::string& kind) {
  const TransportTiming& timing = context.timing;
  Delivery delivery = [&](const LocalTaskHandle& job, bool expired) {
    return deliver_interaction(*timing.clock, timing.delivery_limit, job, request_id,
                               expired ? fail_safe(response) : response);
  };
  const PromptAnswer answer{kind, request_id};
  auto resolving = resolve(context, session_id, task_id, answer, delivery);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

}  // namespace tenvora_remote_transport
