#include "tenvora_remote_transport/router/conversation_events.hpp"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <memory>
#include <optional>
#include "framework/async/spawn.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/conversations/continue_monitor.hpp"
#include "tenvora_remote_transport/conversations/conversation_list_watcher.hpp"
#include "tenvora_remote_transport/conversations/snapshot_watcher.hpp"
#include "tenvora_remote_transport/jobs/start_task.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/replies.hpp"
#include "tenvora_remote_transport/link/trace.hpp"
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"
#include "tenvora_remote_transport/sidecar/conversation_list_page.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/snapshot_event.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"
#include "tenvora_remote_transport/tasks/task_admission.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

protocol::EventPayload conversation_list_answer(const protocol::ConversationListRequest& request,
                                                const tenvora::Result<ConversationPage>& page,
                                                std::uint64_t now_ms) {
  if (!page)
    return protocol::ConversationListFailed{request.request_id,
                                            phone_failure::kConversationListUnavailable.code};
  return protocol::ConversationListSnapshot{request.request_id, now_ms,
                                            page->items_json,   page->has_more,
                                            page->older_cursor, request.before_cursor};
}

namespace conversation_jobs {

// What a job started for one phone event keeps of its worker: it outlives the event, and may
// outlive the worker.
struct RouteJob {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  std::string route_id;
  std::string session_id;
  TransportTiming timing;
  RouteWake wake;
};

RouteJob job_of(const RouteContext& context, const std::string& session_id) {
  return {context.core, context.route_id, session_id, context.timing, context.job_wake};
}

// Queues the answer, waiting while the phone is away or the window is full, for a caller that
// counts nothing (a few such jobs per route at most). An answer this desktop cannot build (an
// event past its size limit, say) gives way to `refusal`: the phone hears back either way.
boost::asio::awaitable<Answered> answer_phone(const RouteJob& job, protocol::EventPayload answer,
                                              protocol::EventPayload refusal) {
  const auto place = job.wake.wait_for_room();
  if (!place) {
    remote_transport_trace("answer_dropped:too many waiting for room");
    co_return Answered::Nothing;
  }
  auto sending = send_event_reliably(*job.core, job.timing, job.route_id, job.session_id,
                                     std::move(answer), job.wake);
  auto sent = co_await std::move(sending);
  if (sent) co_return Answered::Answer;
  if (sent.error_kind() != tenvora::ErrorKind::Invalid) co_return Answered::Nothing;
  remote_transport_trace("refused_answer:" + sent.error());
  auto refusing = send_event_reliably(*job.core, job.timing, job.route_id, job.session_id,
                                      std::move(refusal), job.wake);
  auto refused = co_await std::move(refusing);
  co_return refused ? Answered::Refusal : Answered::Nothing;
}

// The answer goes to whoever counts the phone's frame, to be saved with that count; without one,
// the job queues it itself.
AnswerTicket answer_ticket(RouteContext& context, const RouteJob& job) {
  if (context.answer_later) return context.answer_later();
  return [job](LateAnswer late) {
    return answer_phone(job, std::move(late.answer), std::move(late.refusal));
  };
}

struct ListFollow {
  ListWatcher watcher;
  ListWatch watch;
};

boost::asio::awaitable<void> answer_list_job(RouteJob job,
                                             protocol::ConversationListRequest request,
                                             std::optional<ListFollow> follow,
                                             AnswerTicket ticket) {
  auto reading = desktop_conversation_list_page(job.core->config(), request.before_cursor,
                                                job.timing.sidecar_request_limit);
  const auto page = co_await std::move(reading);
  auto answer = conversation_list_answer(request, page, job.core->now_millis());
  protocol::ConversationListFailed refusal{request.request_id,
                                           phone_failure::kConversationListUnavailable.code};
  auto answering = ticket(LateAnswer{std::move(answer), std::move(refusal)});
  const Answered answered = co_await std::move(answering);
  if (!follow) co_return;
  if (answered == Answered::Nothing) {
    follow->watcher.registry->release(follow->watcher.key, follow->watch);
    co_return;
  }
  auto watching = list_watcher_task(std::move(follow->watcher), std::move(follow->watch));
  co_await std::move(watching);
}

struct OpenFollow {
  SnapshotWatcher watcher;
  ConversationWatchers::Watch watch;
};

boost::asio::awaitable<void> answer_open_job(RouteJob job, protocol::ConversationOpen open,
                                             std::optional<OpenFollow> follow,
                                             AnswerTicket ticket) {
  auto reading =
      desktop_conversation_snapshot_page(job.core->config(), open.conversation_id,
                                         open.before_cursor, job.timing.sidecar_request_limit);
  auto page = co_await std::move(reading);
  const bool shown = static_cast<bool>(page);
  auto answer = conversation_open_answer(open, std::move(page), job.core->now_millis());
  // A page the desktop could not send is no sign that the conversation was deleted.
  protocol::ConversationUnavailable refusal{open.request_id, open.conversation_id,
                                            phone_failure::kConversationNotFound.code, false};
  auto answering = ticket(LateAnswer{std::move(answer), std::move(refusal)});
  const Answered answered = co_await std::move(answering);
  if (!follow) co_return;
  if (!shown || answered != Answered::Answer) {
    // Its channel closes with it, and the worker drops its entry.
    follow->watcher.registry->forget({follow->watcher.route_id, follow->watcher.session_id},
                                     follow->watch);
    co_return;
  }
  auto watching = snapshot_watcher_task(std::move(follow->watcher), std::move(follow->watch));
  co_await std::move(watching);
}

struct Continuation {
  ConversationSidecar sidecar;
  protocol::ConversationContinue request;
  std::uint64_t created_at_ms = 0;
  LocalTaskReceiver commands;
  LiveJobs::Mark live;
};

boost::asio::awaitable<void> continue_job(RouteJob job, Continuation continuation) {
  const auto& request = continuation.request;
  // What the conversation held before, so its monitor can tell the delivered turn from a turn
  // that has not started yet.
  auto reading = continuation.sidecar.snapshot(request.conversation_id);
  auto before = co_await std::move(reading);
  std::optional<std::string> messages_before;
  if (before) messages_before = std::move(before->page.items_json);

  std::string delivery_id =
      scoped_remote_delivery_id(job.route_id, job.session_id, request.task_id);
  auto delivering = continuation.sidecar.deliver(request.conversation_id, std::move(delivery_id),
                                                 request.content);
  auto delivered = co_await std::move(delivering);
  if (!delivered) {
    // Why the agent server did not take it stays here.
    protocol::TaskFailed failed =
        task_failed(request.task_id, phone_failure::kConversationContinueFailed);
    auto telling = send_event_reliably(*job.core, job.timing, job.route_id, job.session_id,
                                       std::move(failed), job.wake);
    auto told = co_await std::move(telling);
    if (!told) co_return;
    auto ending = save_end_prompt_dropped(*job.core, job.route_id, job.session_id, request.task_id);
    (void)co_await std::move(ending);
    co_return;
  }

  ContinueMonitor monitor{job.core,
                          job.timing,
                          std::move(continuation.sidecar),
                          ContinuationKeys{job.route_id, job.session_id, request.task_id,
                                           request.conversation_id, continuation.created_at_ms},
                          std::move(messages_before),
                          std::move(continuation.commands),
                          job.wake,
                          std::move(continuation.live)};
  const auto executor = co_await boost::asio::this_coro::executor;
  spawn_conversation_continue_monitor(runtime_of(executor), std::move(monitor));
}

}  // namespace conversation_jobs

using namespace conversation_jobs;

boost::asio::awaitable<tenvora::Result<void>> answer_conversation_list_request(
    RouteContext& context, const std::string& session_id,
    const protocol::ConversationListRequest& request) {
  std::optional<ListFollow> follow;
  if (request.before_cursor.empty()) {
    // Recorded now, in the order the phone asked: a later request's watcher wins even when its
    // page comes back first.
    ListWatcher watcher{context.core,       conversation_list_watchers(),
                        context.timing,     ListWatchKey{context.route_id, session_id},
                        request.request_id, context.job_wake};
    auto watch = watcher.registry->record(watcher.key, watcher.request_id);
    if (watch) follow = ListFollow{std::move(watcher), std::move(*watch)};
  }
  const RouteJob job = job_of(context, session_id);
  AnswerTicket ticket = answer_ticket(context, job);
  const auto executor = co_await boost::asio::this_coro::executor;
  fw::spawn(runtime_of(executor),
            answer_list_job(job, request, std::move(follow), std::move(ticket)),
            "conversation list answer");
  co_return tenvora::Result<void>();
}

protocol::EventPayload conversation_open_answer(const protocol::ConversationOpen& open,
                                                tenvora::Result<SnapshotPage> page,
                                                std::uint64_t now_ms) {
  if (!page) {
    // Only a conversation the agent server no longer lists is gone; any other failure may pass.
    const bool gone = conversation_is_gone(page);
    return protocol::ConversationUnavailable{open.request_id, open.conversation_id,
                                             phone_failure::kConversationNotFound.code, gone};
  }
  return snapshot_event(std::move(*page), open.request_id, open.conversation_id, now_ms,
                        open.before_cursor);
}

boost::asio::awaitable<tenvora::Result<void>> answer_conversation_open(
    RouteContext& context, const std::string& session_id, const protocol::ConversationOpen& open,
    TaskArtifacts artifacts) {
  std::optional<OpenFollow> follow;
  const LocalTaskKey key{session_id, open.request_id};
  const auto held = job_kind(context.local_tasks, key);
  // A task or continuation under the same id keeps its place: the page is all the phone gets.
  if (open.before_cursor.empty() && (!held || *held == JobKind::SnapshotWatcher)) {
    auto channel = make_job_channel();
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
    // Recorded now, in the order the phone asked: the newest open of the session is followed
    // even when an older one's page comes back later.
    auto watch = watcher.registry->record({context.route_id, session_id}, open.conversation_id,
                                          open.request_id);
    if (watch) {
      // Admitted whatever the number of live jobs: following a conversation costs the desktop
      // little.
      context.local_tasks.insert_or_assign(
          key, LocalJob{JobKind::SnapshotWatcher, std::move(channel.first)});
      follow = OpenFollow{std::move(watcher), std::move(*watch)};
    }
  }
  const RouteJob job = job_of(context, session_id);
  AnswerTicket ticket = answer_ticket(context, job);
  const auto executor = co_await boost::asio::this_coro::executor;
  fw::spawn(runtime_of(executor), answer_open_job(job, open, std::move(follow), std::move(ticket)),
            "conversation open answer");
  co_return tenvora::Result<void>();
}

namespace {

// All 256 records of the route are open: told, not failed, or the same frame would come back
// after every reconnect.
boost::asio::awaitable<tenvora::Result<void>> tell_records_full(RouteContext& context,
                                                                const std::string& session_id,
                                                                const std::string& task_id) {
  auto telling =
      send_task_failed(context, session_id, task_id, phone_failure::kRemoteCapacityReached);
  auto told = co_await std::move(telling);
  co_return told;
}

boost::asio::awaitable<tenvora::Result<void>> tell_continue_failed(RouteContext& context,
                                                                   const std::string& session_id,
                                                                   const std::string& task_id) {
  auto telling =
      send_task_failed(context, session_id, task_id, phone_failure::kConversationContinueFailed);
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
  auto announcing = send_reply(context, session_id, std::move(created));
  auto announced = co_await std::move(announcing);
  if (!announced) co_return announced;

  const bool refused = start_refused_as_busy(context, session_id, request.task_id);
  auto starting = start_recorded_task(context, turn, lsid, session_id, request.task_id,
                                      request.content, *admitted);
  auto started = co_await std::move(starting);
  if (!refused || !started) co_return started;
  // No job will end the record the phone was told of: left open, the next worker start would
  // report the task again as interrupted.
  auto ending = end_record_with_frame(context, session_id, request.task_id);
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
        send_task_failed(context, session_id, task_id, phone_failure::kRemoteCapacityReached);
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

  // Refused before the agent server is asked anything.
  if (!deliverable_continuation(request.conversation_id, request.content)) {
    auto telling = tell_continue_failed(context, session_id, task_id);
    auto told = co_await std::move(telling);
    if (!told) co_return told;
    auto ending = end_record_with_frame(context, session_id, task_id);
    auto ended = co_await std::move(ending);
    co_return ended;
  }

  // The delivery and the monitor wait on the agent server: a job of their own, live from now.
  auto channel = make_job_channel();
  context.local_tasks.emplace(LocalTaskKey{session_id, task_id},
                              LocalJob{JobKind::Continuation, std::move(channel.first)});
  Continuation continuation{sidecar, request, created_at_ms, std::move(channel.second),
                            context.live_jobs.enter(route_id, session_id, task_id)};
  const auto executor = co_await boost::asio::this_coro::executor;
  fw::spawn(runtime_of(executor),
            continue_job(job_of(context, session_id), std::move(continuation)),
            "conversation continuation");
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
