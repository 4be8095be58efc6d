#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/tasks/phone_failures.hpp"

namespace tenvora_remote_transport {

// A reply to the phone event being handled. Where the frame is counted, the reply is kept with it
// and saved with its count: a frame whose reply finds no room in the window waits uncounted for
// room, and after a crash the relay brings it again. Where nothing is counted, the reply is
// queued at once, and one that finds the window full waits in a job of its own (a few per route
// at most; past them it fails with Busy).
boost::asio::awaitable<tenvora::Result<void>> send_reply(
    RouteContext& context, const std::string& session_id,
    tenvora_remote::protocol::EventPayload payload);

// Tells the phone its task will not run, for `failure`, as a reply to the phone event being
// handled.
boost::asio::awaitable<tenvora::Result<void>> send_task_failed(RouteContext& context,
                                                               const std::string& session_id,
                                                               const std::string& task_id,
                                                               const PhoneFailure& failure);

// Ends a task's record (its open prompt dropped) as part of the answer to the phone event being
// handled, when a reply tells the phone the task will not run. Where the frame is counted, the
// record ends in the save of that count: a crash before it leaves the record as it was, and the
// frame, brought again, is answered afresh. Where nothing is counted, at once.
boost::asio::awaitable<tenvora::Result<void>> end_record_with_frame(RouteContext& context,
                                                                    const std::string& session_id,
                                                                    const std::string& task_id);

// An event the handling of a phone event queues besides its replies (a presence): kept with the
// frame's replies, after them, where the frame is counted; queued at once where nothing is.
boost::asio::awaitable<tenvora::Result<void>> queue_with_frame(
    RouteContext& context, tenvora_remote::protocol::RemoteEvent event);

}  // namespace tenvora_remote_transport
