#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>

#include "framework/async/channel.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/link/route_link.hpp"
#include "tenvora_remote_transport/link/routed_frame.hpp"
#include "tenvora_remote_transport/link/worker_input.hpp"

// The route worker's side of a phone frame: its routing, then its count.
namespace tenvora_remote_transport {

// Where a handler's late answer goes: the worker's inbox, under this number.
struct LateAnswerSink {
  fw::Sender<WorkerInput> inbox;
  std::uint64_t number = 0;
};

// Opens the phone's next frame and hands its event to the router; nothing is counted yet, and
// the replies the router makes are kept with the frame, to be saved with its count. A refused
// event is routed to nobody, to be counted as it is; a frame not shown to be the phone's, or one
// whose handling failed here, is an error (it is never counted, and comes again). With a sink, a
// handler may leave its answer to a job.
boost::asio::awaitable<tenvora::Result<RoutedFrame>> route_ciphertext(
    RouteContext& context, const Router& router,
    const tenvora_remote::protocol::CiphertextFrame& frame, bool first_frame,
    const LateAnswerSink* late = nullptr);

// Opens a phone frame whose answer was saved ahead of its count before the link was set up again
// (a restart): it is held to be counted in its turn, as it is, and never handed to the router.
boost::asio::awaitable<tenvora::Result<RoutedFrame>> take_answered_ahead(
    RouteContext& context, const tenvora_remote::protocol::CiphertextFrame& frame,
    bool first_frame);

// Counts a held frame, in one save with everything that answers it: the router's replies, then
// the job's answer (or its refusal, when the answer cannot be built). Busy when the window has no
// room for them: nothing is saved, and the frame waits. Any other error leaves it uncounted too.
boost::asio::awaitable<tenvora::Result<Answered>> count_held(RouteContext& context,
                                                             const HeldFrame& held);

// Saves the job's answer to a held frame behind the first (or its refusal) alone, ahead of the
// frame's count, so the phone hears back while the frames before it wait for theirs; the frame
// stays held, and one the relay brings again is not answered twice. Busy when the window has no
// room: the answer then waits to be saved with the count. The same save marks the frame as
// answered ahead on the route's record, until its count passes.
boost::asio::awaitable<tenvora::Result<Answered>> queue_ahead(RouteContext& context,
                                                              const HeldFrame& held);

}  // namespace tenvora_remote_transport
