/*
 * Routes each remote event to the function that handles its payload type. event_router packs the
 * sources into a Router, and each call of that router runs dispatch_event. This prunes the job
 * table, then tries the payload types one after another and returns the result of the first that
 * matches; a payload that matches none is refused. Approvals and interaction answers pass through
 * two small helpers that hold the strings and the response while the job is being reached. Turns,
 * artifacts and sidecars are asked for per event, with the context of the route it came on.
 */
#include "tenvora_remote_transport/router/event_router.hpp"

#include "tenvora_remote_transport/link/refusing_router.hpp"
#include "tenvora_remote_transport/router/answer_events.hpp"
#include "tenvora_remote_transport/router/conversation_events.hpp"
#include "tenvora_remote_transport/router/device_events.hpp"
#include "tenvora_remote_transport/router/task_events.hpp"

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;
using Interaction = LocalInteractionResponse;

namespace {

// The decision and kind come by value: a coroutine keeps only references to what it is lent, so
// none of them may be a temporary of the caller.
template <typename Approval>
boost::asio::awaitable<tenvora::Result<void>> approve(RouteContext& context,
                                                      const std::string& session,
                                                      const Approval& approval,
                                                      std::string decision) {
  // Serves approvals and rejections alike, as both payloads have a task id, an approval id and a
  // scope. The decision stays in this frame until the await is over.
  auto resolving = resolve_approval(context, session, approval.task_id, approval.approval_id,
                                    approval.scope, decision);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

// The kind names which form of response is inside: "directory", "question" or "plan". The caller
// has to pass a matching pair.
boost::asio::awaitable<tenvora::Result<void>> answer(RouteContext& context,
                                                     const std::string& session,
                                                     const std::string& task_id,
                                                     const std::string& request_id,
                                                     Interaction response, std::string kind) {
  // The response is moved on, but the kind is lent, so it has to live in this frame until the call
  // has finished.
  auto resolving =
      resolve_interaction(context, std::move(response), session, task_id, request_id, kind);
  auto resolved = co_await std::move(resolving);
  co_return resolved;
}

}  // namespace

// The turn source is called without a check and must therefore hold a callable; the other two
// sources may be empty. The context, the turn source and the event are references and must outlive
// the whole coroutine, not just the call that creates it.
boost::asio::awaitable<tenvora::Result<void>> dispatch_event(RouteContext& context,
                                                             const TurnSource& turns,
                                                             const protocol::RemoteEvent& event,
                                                             ArtifactSource artifacts,
                                                             ConversationSidecarSource sidecars) {
  // Done before any handler runs, so that a lookup by session and id meets a table already pruned
  // of ended jobs.
  prune_ended(context.local_tasks);
  // This and each payload pointer below point into the event, and are still used after a handler
  // has suspended.
  const std::string& session = event.session_id;
  const auto& payload = event.payload.value;

  if (const auto* p = std::get_if<protocol::TaskCreate>(&payload)) {
    // Kept as a local because create_task takes the turn by reference and may suspend while using
    // it.
    const SidecarTurn turn = turns(context);
    auto starting = create_task(context, turn, session, *p);
    auto started = co_await std::move(starting);
    co_return started;
  }
  if (const auto* p = std::get_if<protocol::TaskCancel>(&payload)) {
    auto cancelling = cancel_task(context, session, *p);
    auto cancelled = co_await std::move(cancelling);
    co_return cancelled;
  }
  if (const auto* p = std::get_if<protocol::ApprovalApproved>(&payload)) {
    // The phone's approval is passed on as "once" and a rejection as "deny"; the scope is taken
    // from the payload in both cases.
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
    // The feedback goes along whether the plan was approved or not.
    auto resolving = answer(context, session, p->task_id, p->request_id,
                            Interaction{Interaction::Plan{p->approved, p->feedback}}, "plan");
    auto resolved = co_await std::move(resolving);
    co_return resolved;
  }
  if (std::holds_alternative<protocol::DeviceOnline>(payload)) {
    auto noting = note_online(context);
    co_await std::move(noting);
    // The connection notes yield no result, so the event counts as handled once the note has
    // finished.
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
    // Without an artifact source the open still goes ahead, with default artifacts.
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
    // A sidecar source, when given, decides alone and the artifact source is not asked. Otherwise
    // the sidecar is built from the route's core and timing, with artifacts from their source or
    // default ones.
    const ConversationSidecar sidecar =
        sidecars ? sidecars(context)
                 : conversation_sidecar(context.core, context.timing,
                                        artifacts ? artifacts(context) : TaskArtifacts());
    auto continuing = continue_conversation(context, sidecar, session, *p);
    auto continued = co_await std::move(continuing);
    co_return continued;
  }
  // Reached only when no payload type above matched, as each branch returns.
  co_return not_accepted();
}

Router event_router(TurnSource turns, ArtifactSource artifacts,
                    ConversationSidecarSource sidecars) {
  return
      [turns = std::move(turns), artifacts = std::move(artifacts), sidecars = std::move(sidecars)](
          RouteContext& context, const protocol::RemoteEvent& event) {
        // The turn source is lent from this closure, while the other two are copied into the
        // coroutine. The router must therefore stay alive until the returned awaitable has
        // finished, and so must the context and the event.
        return dispatch_event(context, turns, event, artifacts, sidecars);
      };
}

// Uses one fixed turn for every route: the context is ignored and each request for a turn gets a
// copy. The other sources keep their defaults.
Router event_router(SidecarTurn turn) {
  return event_router([turn = std::move(turn)](const RouteContext&) { return turn; });
}

}  // namespace tenvora_remote_transport
