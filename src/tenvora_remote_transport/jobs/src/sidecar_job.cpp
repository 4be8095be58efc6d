#include "tenvora_remote_transport/jobs/sidecar_job.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"
#include "tenvora_remote_transport/tasks/task_records.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

namespace {

// Saved once, or the route is gone: a record left open after the phone got its terminal event
// would be reported again as cut short by a restart and keep counting as open.
boost::asio::awaitable<void> end_record(SidecarJob& job) {
  const SidecarTask& task = job.task;
  for (;;) {
    auto ending =
        save_end_prompt_dropped(*job.core, task.route_id, task.remote_session_id, task.task_id);
    auto ended = co_await std::move(ending);
    // A record that is gone has nothing left to end.
    if (ended || ended.error() == kTaskUnavailable) co_return;
    if (!job.core->device(task.route_id)) co_return;
    auto pause = job.timing.clock->sleep_for(job.timing.reliable_retry);
    co_await std::move(pause);
  }
}

// Fresh first pages of the task's conversation and of the conversation list, so the phone's views
// show the finished turn. A page the agent server cannot give, or a send that fails, is left out.
boost::asio::awaitable<void> send_refresh_pages(SidecarJob& job) {
  const SidecarTask& task = job.task;
  const tenvora_remote::SidecarConfig config = job.core->config();
  const auto limit = job.timing.sidecar_request_limit;

  auto reading_snapshot =
      desktop_conversation_snapshot_page(config, task.local_session_id, std::string(), limit);
  auto snapshot = co_await std::move(reading_snapshot);
  if (snapshot) {
    auto page = snapshot_event(std::move(*snapshot), task.task_id, task.local_session_id,
                               job.core->now_millis());
    protocol::EventPayload payload(std::move(page));
    auto sending =
        send_event(*job.core, task.route_id, task.remote_session_id, std::move(payload), job.wake);
    (void)co_await std::move(sending);
  }

  auto reading_list = desktop_conversation_list_page(config, std::string(), limit);
  auto list = co_await std::move(reading_list);
  if (list) {
    protocol::ConversationListSnapshot page{
        task.task_id,   job.core->now_millis(),        std::move(list->items_json),
        list->has_more, std::move(list->older_cursor), std::string()};
    protocol::EventPayload payload(std::move(page));
    auto sending =
        send_event(*job.core, task.route_id, task.remote_session_id, std::move(payload), job.wake);
    (void)co_await std::move(sending);
  }
}

boost::asio::awaitable<void> queue_online(SidecarJob& job) {
  auto online = presence_event(*job.core, protocol::DeviceOnline{});
  if (!online) co_return;
  auto queueing = queue_outgoing(*job.core, job.task.route_id, *online, job.wake);
  (void)co_await std::move(queueing);
}

// Until the phone's frame that asked for the task is counted, with the replies that announce the
// task, or the route is gone: what the job sends itself never goes before them.
boost::asio::awaitable<void> await_announcement(SidecarJob& job) {
  const SidecarTask& task = job.task;
  if (task.asked_by_frame == 0) co_return;
  for (;;) {
    // Taken before the count is read, so a count saved in between ends the wait at once.
    const std::uint64_t seen = job.wake.releases();
    auto counted = job.core->read_device(
        task.route_id, [&task](const tenvora_remote::PersistedDevice& device) {
          return device.last_incoming_sequence >= task.asked_by_frame;
        });
    if (!counted || *counted) co_return;
    auto pause = job.wake.next_release(seen, *job.timing.clock, job.timing.reliable_retry);
    co_await std::move(pause);
  }
}

}  // namespace

boost::asio::awaitable<void> run_sidecar_task(SidecarJob job) {
  auto running = job.turn(job.task, std::move(job.commands), job.wake);
  auto turned = co_await std::move(running);
  auto announced = await_announcement(job);
  co_await std::move(announced);
  if (!turned) {
    // The turn's own error stays here; the phone learns only that the task could not go on.
    protocol::TaskFailed failed =
        task_failed(job.task.task_id, phone_failure::kLocalRuntimeStopped);
    auto reporting = send_event_reliably(*job.core, job.timing, job.task.route_id,
                                         job.task.remote_session_id, failed, job.wake);
    auto reported = co_await std::move(reporting);
    if (!reported) {
      job.core->set_busy(job.task.route_id, false);
      co_return;
    }
  }
  auto refreshing = send_refresh_pages(job);
  co_await std::move(refreshing);
  auto ending = end_record(job);
  co_await std::move(ending);
  job.core->set_busy(job.task.route_id, false);
  auto announcing = queue_online(job);
  co_await std::move(announcing);
}

}  // namespace tenvora_remote_transport
