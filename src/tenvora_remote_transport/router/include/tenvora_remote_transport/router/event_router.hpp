#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/conversations/conversation_sidecar.hpp"
#include "tenvora_remote_transport/jobs/session_bridge.hpp"
#include "tenvora_remote_transport/jobs/sidecar_task.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

namespace tenvora_remote_transport {

// The turn a phone task of this route runs, made from what the worker lends.
using TurnSource = std::function<SidecarTurn(const RouteContext&)>;

// How the files of a conversation the phone follows are published on this route (none: they
// are not).
using ArtifactSource = std::function<TaskArtifacts(const RouteContext&)>;

// Where continued desktop conversations of this route are delivered and followed (none: the
// core's agent server, publishing through the artifact source).
using ConversationSidecarSource = std::function<ConversationSidecar(const RouteContext&)>;

// One phone event: ended jobs leave the table first, then the event's kind decides. Tasks run
// the turns `turns` makes. The sources are taken by value: a defaulted one is a temporary that
// would be gone by the time the coroutine reads it.
boost::asio::awaitable<tenvora::Result<void>> dispatch_event(
    RouteContext& context, const TurnSource& turns,
    const tenvora_remote::protocol::RemoteEvent& event, ArtifactSource artifacts = {},
    ConversationSidecarSource sidecars = {});

// The router of phone tasks, conversations, answers and device events.
Router event_router(TurnSource turns, ArtifactSource artifacts = {},
                    ConversationSidecarSource sidecars = {});
// The same, every task running `turn`.
Router event_router(SidecarTurn turn);

}  // namespace tenvora_remote_transport
