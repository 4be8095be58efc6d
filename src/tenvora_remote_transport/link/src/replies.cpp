/*
 * Sends the desktop's answers to the phone in one of two ways. When the context offers lists for
 * replies and ended records, the functions add to them and report success, and the saving is left
 * to the lists' owner. Otherwise they queue or save at once. A reply that then finds no room can
 * move to a spawned job, so the caller is not held up.
 */
#include "tenvora_remote_transport/link/replies.hpp"

#include <boost/asio/this_coro.hpp>
#include <memory>

#include "framework/async/spawn.hpp"
#include "tenvora_remote_transport/link/job_executor.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"
#include "tenvora_remote_transport/link/trace.hpp"
#include "tenvora_remote_transport/tasks/task_ends.hpp"

namespace tenvora_remote_transport {

namespace {

// Everything by value: the job outlives the event, and may outlive its worker.
boost::asio::awaitable<void> reply_when_room(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                             TransportTiming timing, std::string route_id,
                                             std::string session_id,
                                             tenvora_remote::protocol::EventPayload payload,
                                             RouteWake wake, [[maybe_unused]] RoomWait place) {
  // The waiting place is a parameter of this coroutine, so it is held until the send has succeeded
  // or failed.
  auto sending = send_event_reliably(*core, timing, route_id, session_id, std::move(payload), wake);
  auto sent = co_await std::move(sending);
  // The caller was already told of success, so the trace is where this failure shows.
  if (!sent) remote_transport_trace("reply_dropped:" + sent.error());
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> send_reply(
    RouteContext& context, const std::string& session_id,
    tenvora_remote::protocol::EventPayload payload) {
  // Success here means that the event was built and added to the list, not that it was saved or
  // sent.
  if (context.replies != nullptr) {
    auto event = desktop_event(*context.core, session_id, std::move(payload));
    if (!event) co_return tenvora::fail(tenvora::ErrorKind::Invalid, event.error());
    context.replies->push_back(std::move(*event));
    co_return tenvora::Result<void>();
  }
  // The payload is not moved, because the Busy path below still needs it for the waiting job.
  auto sending = send_event(*context.core, context.route_id, session_id, payload, context.own_wake);
  auto sent = co_await std::move(sending);
  if (sent || sent.error_kind() != tenvora::ErrorKind::Busy) co_return sent;
  // No place to wait means the caller gets the Busy error itself. With a place, the reply is
  // handed to the job and the caller sees success.
  auto place = context.job_wake.wait_for_room();
  if (!place) co_return sent;
  remote_transport_trace("reply_waits_for_room");
  const auto executor = co_await boost::asio::this_coro::executor;
  // The job gets its own copies and a share of the core, not the context, which may be gone before
  // room appears.
  fw::spawn(runtime_of(executor),
            reply_when_room(context.core, context.timing, context.route_id, session_id,
                            std::move(payload), context.job_wake, std::move(*place)),
            "reply waiting for room");
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> send_task_failed(RouteContext& context,
                                                               const std::string& session_id,
                                                               const std::string& task_id,
                                                               const PhoneFailure& failure) {
  auto sending = send_reply(context, session_id, task_failed(task_id, failure));
  auto sent = co_await std::move(sending);
  co_return sent;
}

boost::asio::awaitable<tenvora::Result<void>> end_record_with_frame(RouteContext& context,
                                                                    const std::string& session_id,
                                                                    const std::string& task_id) {
  // The record's end is only noted here, together with the entry from live_jobs for the same
  // route, session and task; without a list it is saved right away.
  if (context.ended_records != nullptr) {
    context.ended_records->push_back(
        EndedRecord{TaskKey{context.route_id, session_id, task_id},
                    context.live_jobs.enter(context.route_id, session_id, task_id)});
    co_return tenvora::Result<void>();
  }
  auto ending = save_end_prompt_dropped(*context.core, context.route_id, session_id, task_id);
  auto ended = co_await std::move(ending);
  co_return ended;
}

boost::asio::awaitable<tenvora::Result<void>> queue_with_frame(
    RouteContext& context, tenvora_remote::protocol::RemoteEvent event) {
  if (context.replies != nullptr) {
    context.replies->push_back(std::move(event));
    co_return tenvora::Result<void>();
  }
  // Unlike send_reply(), this does not wait for room: a Busy error goes back to the caller.
  auto queueing = queue_outgoing(*context.core, context.route_id, event, context.own_wake);
  auto queued = co_await std::move(queueing);
  co_return queued;
}

}  // namespace tenvora_remote_transport
