/*
 * Turns a remote event into a task, conversation or device action by the type of its payload.
 * task_router stores the sources in a closure, which starts one dispatch_event coroutine per
 * event. The coroutine prunes the job table, picks the branch for the payload and awaits its
 * handler to the end before returning that handler's result. Cancels, approvals and interaction
 * answers go through helpers here that reach a job by session and id. Starting or continuing work
 * first asks a source for the turn or desk to use.
 */
#include "tenvora_remote_transport/router/task_router.hpp"

#include "tenvora_remote_transport/jobs/answers.hpp"
#include "tenvora_remote_transport/jobs/remote_tasks.hpp"
#include "tenvora_remote_transport/router/conversation_list_request.hpp"
#include "tenvora_remote_transport/router/conversation_open.hpp"
#include "tenvora_remote_transport/router/conversation_requests.hpp"
#include "tenvora_remote_transport/router/device_events.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using Interaction = LocalInteractionResponse;

// Returned as a value, not thrown: a co_return of it becomes a failed result of the kind Refused,
// which a caller can tell from other failures.
tenvora::Error not_accepted() {
  return tenvora::fail(tenvora::ErrorKind::Refused, "Remote event is not accepted by desktop");
}

namespace {

// Awaits the interrupt in place, so the event is not finished until the job has answered or the
// interrupt limit has passed.
boost::asio::awaitable<tenvora::Result<void>> cancel(RouteContext& context,
                                                     const std::string& session_id,
                                                     const protocol::TaskCancel& cancel) {
  // The session is part of the key: a cancel from one session does not find a task of the same id
  // started under another.
  auto found = context.local_tasks.find(LocalTaskKey{session_id, cancel.task_id});
  // A cancel for a task that is not in the table is a success, so one that comes twice or after
  // the job has been pruned is not refused.
  if (found == context.local_tasks.end()) co_return tenvora::Result<void>();
  // Whatever the job answers, or if it does not in time, the cancel is handled; the entry stays
  // until the job has ended.
  auto interrupting =
      interrupt_task(*context.timing.clock, context.timing.interrupt_limit, found->second.handle);
  (void)co_await std::move(interrupting);
  co_return tenvora::Result<void>();
}

// The decision and kind come by value: a coroutine keeps only references to what it is lent, so
// none of them may be a temporary of the caller.
template <typename Approval>
boost::asio::awaitable<tenvora::Result<void>> approve(RouteContext& context,
                                                      const std::string& session,
                                                      const Approval& approval,
                                                      std::string decision) {
  // The ids and the scope are lent from the event, and the decision from this frame; all of them
  // have to last until the await below is done.
  auto resolving = resolve_approval(context, session, approval.task_id, approval.approval_id,
                                    approval.scope, decision);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

// Takes the response by value in order to move it on. The ids remain references into the event,
// which the dispatcher's caller keeps alive.
boost::asio::awaitable<tenvora::Result<void>> answer(RouteContext& context,
                                                     const std::string& session,
                                                     const std::string& task_id,
                                                     const std::string& request_id,
                                                     Interaction response, std::string kind) {
  auto resolving =
      resolve_interaction(context, std::move(response), session, task_id, request_id, kind);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

}  // namespace

// The order of the branches does not matter, since a payload holds one type at a time. What
// matters is that each handler is awaited here: the turn, the desk and the event are lent to
// handlers, and would be gone if this coroutine returned first.
boost::asio::awaitable<tenvora::Result<void>> dispatch_event(RouteContext& context,
                                                             const TurnSource& turns,
                                                             const protocol::RemoteEvent& event,
                                                             ArtifactSource artifacts,
                                                             DeskSource desks) {
  // Comes ahead of the branches so that cancels and new work see the table without the entries
  // pruned here.
  prune_ended(context.local_tasks);
  const std::string& session = event.session_id;
  const auto& payload = event.payload.value;

  if (const auto* p = std::get_if<protocol::TaskCreate>(&payload)) {
    // Asked for only in the branches that start work, so other events build no turn. The local
    // keeps it alive while the task is being started.
    const SidecarTurn turn = turns(context);
    auto starting = start_remote_task(context, turn, std::nullopt, session, p->task_id, p->content);
    auto started = co_await std::move(starting);
    co_return started;
  }
  if (const auto* p = std::get_if<protocol::TaskCancel>(&payload)) {
    auto cancelling = cancel(context, session, *p);
    auto cancelled = co_await std::move(cancelling);
    co_return cancelled;
  }
  if (const auto* p = std::get_if<protocol::ApprovalApproved>(&payload)) {
    // The two approval payloads differ here only in this word: "once" lets the action go ahead,
    // "deny" does not.
    auto resolving = approve(context, session, *p, "once");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (const auto* p = std::get_if<protocol::ApprovalRejected>(&payload)) {
    auto resolving = approve(context, session, *p, "deny");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (const auto* p = std::get_if<protocol::DirectoryResponded>(&payload)) {
    // The response type and the kind text are chosen together, here and in the two branches below.
    // A new interaction needs both, along with its own branch.
    auto resolving = answer(context, session, p->task_id, p->request_id,
                            Interaction{Interaction::Directory{p->granted}}, "directory");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (const auto* p = std::get_if<protocol::QuestionResponded>(&payload)) {
    auto resolving = answer(context, session, p->task_id, p->request_id,
                            Interaction{Interaction::Question{p->answer}}, "question");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (const auto* p = std::get_if<protocol::PlanResponded>(&payload)) {
    // Both fields are passed on as they came, so feedback sent with a refused plan is kept.
    auto resolving = answer(context, session, p->task_id, p->request_id,
                            Interaction{Interaction::Plan{p->approved, p->feedback}}, "plan");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (std::holds_alternative<protocol::DeviceOnline>(payload)) {
    auto noting = note_online(context);
    co_await std::move(noting);
    // Success here means that the note has run; it has no result of its own to pass on.
    co_return tenvora::Result<void>();
  }
  if (std::holds_alternative<protocol::DeviceOffline>(payload)) {
    auto noting = note_offline(context);
    co_await std::move(noting);
    co_return tenvora::Result<void>();
  }
  if (std::holds_alternative<protocol::DeviceBusy>(payload)) {
    auto noting = note_busy(context);
    co_await std::move(noting);
    co_return tenvora::Result<void>();
  }
  if (const auto* p = std::get_if<protocol::DeviceMetadata>(&payload)) {
    auto storing = store_device_metadata(context, *p);
    auto stored = co_await std::move(storing);
    co_return stored;
  }
  if (const auto* p = std::get_if<protocol::DeviceRevoked>(&payload)) {
    // A notice for the wrong role or key comes back from here as the same refusal that an unknown
    // payload gets.
    auto noting = note_revocation(context, *p);
    auto noted = co_await std::move(noting);
    co_return noted;
  }
  if (const auto* p = std::get_if<protocol::ConversationListRequest>(&payload)) {
    auto answering = answer_conversation_list_request(context, session, *p);
    auto answered = co_await std::move(answering);
    co_return answered;
  }
  if (const auto* p = std::get_if<protocol::ConversationOpen>(&payload)) {
    // The source may be empty, and is tested before the call; the open then gets default
    // artifacts.
    TaskArtifacts publishing = artifacts ? artifacts(context) : TaskArtifacts();
    auto answering = answer_conversation_open(context, session, *p, std::move(publishing));
    auto answered = co_await std::move(answering);
    co_return answered;
  }
  if (const auto* p = std::get_if<protocol::ConversationCreate>(&payload)) {
    const SidecarTurn turn = turns(context);
    auto creating = create_conversation(context, turn, session, *p);
    auto created = co_await std::move(creating);
    co_return created;
  }
  if (const auto* p = std::get_if<protocol::ConversationContinue>(&payload)) {
    // A given desk source takes precedence, and the artifact source is then left unasked. With
    // neither source, the desk is the agent server's, with default artifacts.
    const ConversationDesk desk =
        desks ? desks(context)
              : agent_server_desk(context.core, context.timing,
                                  artifacts ? artifacts(context) : TaskArtifacts());
    auto continuing = continue_conversation(context, desk, session, *p);
    auto continued = co_await std::move(continuing);
    co_return continued;
  }
  // A payload type without a branch ends here, so adding one to the protocol alone gets it
  // refused.
  co_return not_accepted();
}

Router task_router(TurnSource turns, ArtifactSource artifacts, DeskSource desks) {
  return [turns = std::move(turns), artifacts = std::move(artifacts), desks = std::move(desks)](
             RouteContext& context, const protocol::RemoteEvent& event) {
    // Passes the turn source by reference into this closure and copies the other two. Destroying
    // the router while an event is still being handled would leave that reference dangling.
    return dispatch_event(context, turns, event, artifacts, desks);
  };
}

// Wraps one ready turn as a source that ignores the route and hands out a copy each time.
// Artifacts and desks are left at their defaults.
Router task_router(SidecarTurn turn) {
  return task_router([turn = std::move(turn)](const RouteContext&) { return turn; });
}

}  // namespace tenvora_remote_transport
