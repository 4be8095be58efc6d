#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/link/own_frames.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// Everything bound for the phone is sealed and saved as a pending frame first; the worker only
// ever sends saved texts.
namespace tenvora_remote_transport {

using tenvora_remote::RemoteCore;
using tenvora_remote::protocol::EventPayload;
using tenvora_remote::protocol::RemoteEvent;

// Seals the event into the route's pending frames, saved before it counts. A sealing error has
// the kind Invalid: trying again cannot help.
boost::asio::awaitable<tenvora::Result<void>> persist_outgoing(RemoteCore& core,
                                                               const std::string& route_id,
                                                               const RemoteEvent& event);

// Saves the event, then wakes the route's worker.
boost::asio::awaitable<tenvora::Result<void>> queue_outgoing(RemoteCore& core,
                                                             const std::string& route_id,
                                                             const RemoteEvent& event,
                                                             const RouteWake& wake);

// A new event of this desktop on the given session, queued.
boost::asio::awaitable<tenvora::Result<void>> send_event(RemoteCore& core,
                                                         const std::string& route_id,
                                                         const std::string& session_id,
                                                         EventPayload payload,
                                                         const RouteWake& wake);

// send_event, giving the sequence the event took.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_numbered_event(
    RemoteCore& core, const std::string& route_id, const std::string& session_id,
    EventPayload payload, const RouteWake& wake);

// send_event once the phone is online, tried again while the phone is away, the window is full
// or a save failed; an event that cannot be built or sealed fails at once.
boost::asio::awaitable<tenvora::Result<void>> send_event_reliably(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake);

// An event of this desktop on the given session.
tenvora::Result<RemoteEvent> desktop_event(const RemoteCore& core, const std::string& session_id,
                                           EventPayload payload);
// How a paced sender waits for room (or for the phone): it hands the wait for the next release to
// this, which may do the sender's other work meanwhile, and which says whether to go on (false
// gives the send up, with the kind Cancelled). None: the sender only waits.
using RoomWaiting =
    std::function<boost::asio::awaitable<bool>(boost::asio::awaitable<void> next_release)>;

// send_event_reliably for a sender that keeps at most a few frames of its own in the window: it
// first waits until one of them has left.
boost::asio::awaitable<tenvora::Result<void>> send_event_paced(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake, OwnFrames& own,
    const RoomWaiting& waiting = {});
// send_event_paced for events that are ready together: each its own frame, in order, as many as
// the sender's room takes sealed in one save; the rest as room comes. An event that cannot be
// built or sealed fails the call once those before it are queued.
boost::asio::awaitable<tenvora::Result<void>> send_events_paced(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, std::vector<EventPayload> payloads, const RouteWake& wake,
    OwnFrames& own, const RoomWaiting& waiting = {});

tenvora::Result<RemoteEvent> metadata_event(const RemoteCore& core);
tenvora::Result<RemoteEvent> presence_event(const RemoteCore& core, EventPayload payload);

// Queues "device.metadata" when this desktop's name, platform or version changed since the
// phone was last told.
boost::asio::awaitable<tenvora::Result<void>> queue_local_metadata_if_changed(
    RemoteCore& core, const std::string& route_id, const RouteWake& wake);

}  // namespace tenvora_remote_transport
