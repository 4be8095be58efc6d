#include "tenvora_remote_transport/router/conversation_events.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor.hpp"
#include "tenvora_remote_transport/conversations/conversation_list_watcher.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"
#include "tenvora_remote_transport/jobs/job_executor.hpp"
#include "tenvora_remote_transport/jobs/start_task.hpp"
#include "tenvora_remote_transport/jobs/task_admission.hpp"
#include "tenvora_remote_transport/jobs/task_ends.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

protocol::EventPayload conversation_list_answer(const protocol::ConversationListRequest& request,
                                                const tenvora::Result<ConversationPage>& page,
                                                std::uint64_t now_ms) {
  if (!page)
    return protocol::ConversationListFailed{request.request_id, kConversationListUnavailable};
  return protocol::ConversationListSnapshot{request.request_id, now_ms,
                                            page->items_json,   page->has_more,
                                            page->older_cursor, request.before_cursor};
}

boost::asio::awaitable<tenvora::Result<void>> answer_conversation_list_request(
    RouteContext& context, const std::string& session_id,
    const protocol::ConversationListRequest& request) {
  auto reading = desktop_conversation_list_page(context.core->config(), request.before_cursor,
                                                context.timing.sidecar_request_limit);
  const auto page = co_await std::move(reading);
  auto answer = conversation_list_answer(request, page, context.core->now_millis());
  auto sending =
      send_event(*context.core, context.route_id, session_id, std::move(answer), context.own_wake);
  auto sent = co_await std::move(sending);
  if (!sent || !request.before_cursor.empty()) co_return sent;

  const auto executor = co_await boost::asio::this_coro::executor;
  ListWatcher watcher{context.core,       conversation_list_watchers(),
                      context.timing,     ListWatchKey{context.route_id, session_id},
                      request.request_id, context.job_wake};
  (void)spawn_conversation_list_watcher(runtime_of(executor), std::move(watcher));
  co_return sent;
}

protocol::EventPayload conversation_open_answer(const protocol::ConversationOpen& open,
                                                tenvora::Result<SnapshotPage> page,
                                                std::uint64_t now_ms) {
  if (!page) {
    // Only a conversation the agent server no longer lists is gone; any other failure may pass.
    const bool gone = conversation_is_gone(page);
    return protocol::ConversationUnavailable{open.request_id, open.conversation_id,
                                             "conversation_not_found", gone};
  }
  return snapshot_event(std::move(*page), open.request_id, open.conversation_id, now_ms,
                        open.before_cursor);
}

boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id, const protocol::ConversationOpen& open,
    TaskArtifacts artifacts) {
  auto reading =
      desktop_conversation_snapshot_page(context.core->config(), open.conversation_id,
                                         open.before_cursor, context.timing.sidecar_request_limit);
  auto page = co_await std::move(reading);
  const bool shown = static_cast<bool>(page);
  auto answer = conversation_open_answer(open, std::move(page), context.core->now_millis());
  auto sending =
      send_event(*context.core, context.route_id, session_id, std::move(answer), context.own_wake);
  auto sent = co_await std::move(sending);
  if (!sent || !shown || !open.before_cursor.empty()) co_return sent;
  // A task or continuation under the same id keeps its place: the page is all the phone gets.
  const LocalTaskKey key{session_id, open.request_id};
  const auto held = job_kind(context.local_tasks, key);
  if (held && *held != JobKind::SnapshotWatcher) co_return sent;

  // Admitted whatever the number of live jobs: following a conversation costs the desktop little.
  auto channel = make_job_channel();
  context.local_tasks.insert_or_assign(
      key, LocalJob{JobKind::SnapshotWatcher, std::move(channel.first)});
  SnapshotWatcher watcher;
  watcher.core = context.core;
  watcher.timing = context.timing;
  watcher.route_id = context.route_id;
  watcher.session_id = session_id;
  watcher.request_id = open.request_id;
  watcher.conversation_id = open.conversation_id;
  watcher.commands = std::move(channel.second);
  watcher.wake = context.job_wake;
  watcher.artifacts = std::move(artifacts);
  const auto executor = co_await boost::asio::this_coro::executor;
  spawn_conversation_snapshot_watcher(executor, std::move(watcher));
  co_return sent;
}

namespace {

boost::asio::awaitable<tenvora::Result<void>> tell_failed(RouteContext& context,
                                                          const std::string& session_id,
                                                          const std::string& task_id,
                                                          const char* code, const char* message) {
  protocol::TaskFailed failed{task_id, code, message};
  auto sending = send_event(*context.core, context.route_id, session_id, failed, context.own_wake);
  auto sent = co_await std::move(sending);
  co_return sent;
}

// All 256 records of the route are open: told, not failed, or the same frame would come back
// after every reconnect.
boost::asio::awaitable<tenvora::Result<void>> tell_records_full(RouteContext& context,
                                                                const std::string& session_id,
                                                                const std::string& task_id) {
  auto telling = tell_failed(context, session_id, task_id, "remote_capacity_reached",
                             "The desktop is already handling the maximum number of remote tasks.");
  auto told = co_await std::move(telling);
  co_return told;
}

boost::asio::awaitable<tenvora::Result<void>> tell_continue_failed(RouteContext& context,
                                                                   const std::string& session_id,
                                                                   const std::string& task_id) {
  auto telling = tell_failed(context, session_id, task_id, "conversation_continue_failed",
                             "The desktop conversation could not be continued.");
  auto told = co_await std::move(telling);
  co_return told;
}

// The start will answer "desktop_busy": the task is not live and the table is full.
bool start_refused_as_busy(const RouteContext& context, const std::string& session_id,
                           const std::string& task_id) {
  const bool live = context.local_tasks.contains(LocalTaskKey{session_id, task_id}) ||
                    context.live_jobs.alive(context.route_id, session_id, task_id);
  return !live && !may_start_job(context.local_tasks);
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> create_conversation(
    RouteContext& context, const SidecarTurn& turn, const std::string& session_id,
    const protocol::ConversationCreate& request) {
  const std::string lsid = local_session_id(context.route_id, session_id, request.task_id);
  auto persisting = persist_remote_task_record(*context.core, context.route_id, session_id,
                                               request.task_id, lsid);
  auto admitted = co_await std::move(persisting);
  if (!admitted && admitted.error_kind() == tenvora::ErrorKind::Busy) {
    auto telling = tell_records_full(context, session_id, request.task_id);
    auto told = co_await std::move(telling);
    co_return told;
  }
  if (!admitted) co_return std::move(admitted).take_error();

  protocol::ConversationCreated created{request.request_id, request.task_id, lsid};
  auto announcing =
      send_event(*context.core, context.route_id, session_id, created, context.own_wake);
  auto announced = co_await std::move(announcing);
  if (!announced) co_return announced;

  const bool refused = start_refused_as_busy(context, session_id, request.task_id);
  auto starting =
      start_remote_task(context, turn, lsid, session_id, request.task_id, request.content);
  auto started = co_await std::move(starting);
  if (!refused || !started) co_return started;
  // No job will end the record the phone was told of: left open, the next worker start would
  // report the task again as interrupted.
  auto ending =
      terminalize_remote_task(*context.core, context.route_id, session_id, request.task_id);
  auto ended = co_await std::move(ending);
  co_return ended;
}

boost::asio::awaitable<tenvora::Result<void>> continue_conversation(
    RouteContext& context, const ConversationSidecar& sidecar, const std::string& session_id,
    const protocol::ConversationContinue& request) {
  const std::string& route_id = context.route_id;
  const std::string& task_id = request.task_id;
  // The id is an open conversation's request: the watcher is not the phone's task to continue.
  if (job_kind(context.local_tasks, LocalTaskKey{session_id, task_id}) ==
      JobKind::SnapshotWatcher) {
    auto telling = tell_continue_failed(context, session_id, task_id);
    auto told = co_await std::move(telling);
    co_return told;
  }
  // A monitor whose channel closed may still be ending its record: it counts as live until then.
  if (context.local_tasks.contains(LocalTaskKey{session_id, task_id}) ||
      context.live_jobs.alive(route_id, session_id, task_id)) {
    co_return tenvora::Result<void>();
  }
  if (!may_start_job(context.local_tasks)) {
    auto telling =
        tell_failed(context, session_id, task_id, "remote_capacity_reached",
                    "The desktop is already handling the maximum number of remote tasks.");
    auto told = co_await std::move(telling);
    co_return told;
  }
  auto persisting = persist_remote_task_record(*context.core, route_id, session_id, task_id,
                                               request.conversation_id);
  auto admitted = co_await std::move(persisting);
  if (!admitted && admitted.error_kind() == tenvora::ErrorKind::Busy) {
    auto telling = tell_records_full(context, session_id, task_id);
    auto told = co_await std::move(telling);
    co_return told;
  }
  if (!admitted) co_return std::move(admitted).take_error();
  if (!admitted->has_value()) co_return tenvora::Result<void>();
  const std::uint64_t created_at_ms = **admitted;

  // What the conversation held before, so its monitor can tell the delivered turn from a turn
  // that has not started yet.
  auto reading = sidecar.snapshot(request.conversation_id);
  auto before = co_await std::move(reading);
  std::optional<std::string> messages_before;
  if (before) messages_before = std::move(before->page.items_json);

  std::string delivery_id = scoped_remote_delivery_id(route_id, session_id, task_id);
  auto delivering =
      sidecar.deliver(request.conversation_id, std::move(delivery_id), request.content);
  auto delivered = co_await std::move(delivering);
  if (!delivered) {
    // Why the agent server did not take it stays here.
    auto telling = tell_continue_failed(context, session_id, task_id);
    auto told = co_await std::move(telling);
    if (!told) co_return told;
    auto ending = terminalize_remote_task(*context.core, route_id, session_id, task_id);
    auto ended = co_await std::move(ending);
    co_return ended;
  }

  auto channel = make_job_channel();
  context.local_tasks.emplace(LocalTaskKey{session_id, task_id},
                              LocalJob{JobKind::Continuation, std::move(channel.first)});
  ContinueMonitor monitor{
      context.core,
      context.timing,
      sidecar,
      ContinuationKeys{route_id, session_id, task_id, request.conversation_id, created_at_ms},
      std::move(messages_before),
      std::move(channel.second),
      context.job_wake,
      context.live_jobs.enter(route_id, session_id, task_id)};
  const auto executor = co_await boost::asio::this_coro::executor;
  spawn_conversation_continue_monitor(runtime_of(executor), std::move(monitor));
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
