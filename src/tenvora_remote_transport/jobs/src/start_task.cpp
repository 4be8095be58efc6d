/*
 * Turns a phone's request into a running task, at most one job per session and task id on a route.
 * Both entry points lead into one helper, which drops repeats, refuses when no more jobs may
 * start, settles the task's record, then registers the job in the route's context and spawns it
 * detached. A success therefore means the request was dealt with, not that a turn ran or finished.
 * Errors go back to the caller, while the refusals handled here are sent to the phone as a failed
 * task.
 */
#include <boost/asio/this_coro.hpp>

#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/jobs/sidecar_job.hpp"
#include "tenvora_remote_transport/jobs/start_task.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/replies.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

using Admitted = std::optional<std::uint64_t>;

// Starts the job; `recorded` is the record's admission when it was already saved, none when it
// is to be saved here (after the checks, so a refused start writes nothing).
boost::asio::awaitable<tenvora::Result<void>> start_with_record(
    RouteContext& context, const SidecarTurn& turn, std::optional<std::string> local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content,
    std::optional<Admitted> recorded) {
  const LocalTaskKey key{session_id, task_id};
  // A job whose channel closed may still be ending its record: it counts as live until then.
  if (context.local_tasks.contains(key) ||
      context.live_jobs.alive(context.route_id, session_id, task_id)) {
    co_return tenvora::Result<void>();
  }
  // Comes after the repeat check, so a frame brought again for a running task succeeds quietly
  // instead of telling the phone that task failed.
  if (!may_start_job(context.local_tasks)) {
    auto refusing = send_task_failed(context, session_id, task_id, phone_failure::kDesktopBusy);
    auto refused = co_await std::move(refusing);
    co_return refused;
  }
  const std::string lsid =
      local_session ? *local_session : local_session_id(context.route_id, session_id, task_id);
  // Two layers of optional: the outer one says whether the record is already saved, the inner one
  // holds its admission number. The empty value here is a placeholder that the save below
  // overwrites.
  tenvora::Result<Admitted> admitted = recorded ? tenvora::Result<Admitted>(*recorded) : Admitted();
  if (!recorded) {
    auto persisting =
        persist_remote_task_record(*context.core, context.route_id, session_id, task_id, lsid);
    admitted = co_await std::move(persisting);
  }
  if (!admitted && admitted.error_kind() == tenvora::ErrorKind::Busy) {
    // Told, not failed: a failure would bring the same frame back after every reconnect.
    auto refusing =
        send_task_failed(context, session_id, task_id, phone_failure::kRemoteCapacityReached);
    auto refused = co_await std::move(refusing);
    co_return refused;
  }
  if (!admitted) co_return std::move(admitted).take_error();
  // A record with no admission number starts nothing, yet the request counts as done. The double
  // dereference further down relies on this check.
  if (!admitted->has_value()) co_return tenvora::Result<void>();

  auto channel = make_job_channel();
  // The sending end stays with the route and the receiving end goes to the job as its commands.
  context.local_tasks.emplace(key, LocalJob{JobKind::RemoteTask, std::move(channel.first)});
  SidecarJob job{context.core,
                 context.timing,
                 SidecarTask{context.route_id, task_id, session_id, lsid, content, **admitted,
                             context.frame_sequence},
                 std::move(channel.second),
                 context.job_wake,
                 turn,
                 context.live_jobs.enter(context.route_id, session_id, task_id)};
  // Set before the spawn, because the job clears the flag when it ends; a quick job could
  // otherwise clear it first and leave the route busy.
  context.core->set_busy(context.route_id, true);
  // With the frame's replies, after them; the job sends nothing before they are saved.
  auto busy = presence_event(*context.core, protocol::DeviceBusy{});
  // Failing to build or queue this notice does not stop the job.
  if (busy) {
    auto queueing = queue_with_frame(context, std::move(*busy));
    (void)co_await std::move(queueing);
  }
  const auto executor = co_await boost::asio::this_coro::executor;
  auto body = run_sidecar_task(std::move(job));
  fw::spawn(runtime_of(executor), std::move(body), "remote task");
  co_return tenvora::Result<void>();
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> start_remote_task(
    RouteContext& context, const SidecarTurn& turn, std::optional<std::string> local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content) {
  auto starting = start_with_record(context, turn, std::move(local_session), session_id, task_id,
                                    content, std::nullopt);
  auto started = co_await std::move(starting);
  co_return started;
}

boost::asio::awaitable<tenvora::Result<void>> start_recorded_task(
    RouteContext& context, const SidecarTurn& turn, const std::string& local_session,
    const std::string& session_id, const std::string& task_id, const std::string& content,
    std::optional<std::uint64_t> admitted) {
  // The wrapper is filled even when the admission inside is empty, so the record is not saved a
  // second time; an empty admission then starts nothing.
  auto starting = start_with_record(context, turn, local_session, session_id, task_id, content,
                                    std::optional<Admitted>(admitted));
  auto started = co_await std::move(starting);
  co_return started;
}

}  // namespace tenvora_remote_transport
