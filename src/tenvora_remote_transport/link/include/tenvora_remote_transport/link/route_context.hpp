#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/route_wake.hpp"
#include "tenvora_remote_transport/link/routed_frame.hpp"
#include "tenvora_remote_transport/link/timing.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// What a route worker lends the router for one phone event, on the worker's own task.
struct RouteContext {
  std::shared_ptr<tenvora_remote::RemoteCore> core;
  std::string route_id;
  // For sends made while handling the event (they never wait on the worker).
  RouteWake own_wake;
  // For jobs the router starts, which outlive this event and may outlive this worker.
  RouteWake job_wake;
  LocalTasks& local_tasks;
  LiveJobs& live_jobs;
  const TransportTiming& timing;
  // For a handler that leaves its answer to a job: the frame is then counted only together with
  // that answer. Empty where the caller counts nothing (the job then queues its answer itself).
  std::function<AnswerTicket()> answer_later{};
  // Where the replies to the event go, to be saved with the frame's count. None where the caller
  // counts nothing: the replies are queued at once.
  std::vector<tenvora_remote::protocol::RemoteEvent>* replies = nullptr;
  // Where the records its handling ends go, to be ended with the frame's count too.
  std::vector<EndedRecord>* ended_records = nullptr;
  // The sequence of the phone frame whose replies those are, counted with them; 0 where nothing
  // is counted. A job started for the frame sends nothing before that count, so the phone hears
  // the replies that announce it first.
  std::uint64_t frame_sequence = 0;
  // Takes what is left to do once a job has been handed a command (its reply awaited, a failed
  // delivery settled), so the caller goes on meanwhile. None: the handler awaits it itself.
  std::function<void(boost::asio::awaitable<void>)> hand_over{};
};

// What is left of a handler's work once a job has its command: handed over when the caller goes
// on meanwhile (its failure then only traced), else awaited, its result the handler's.
boost::asio::awaitable<tenvora::Result<void>> finish_or_hand_over(
    RouteContext& context, boost::asio::awaitable<tenvora::Result<void>> rest);

// Handles one opened phone event. An error of kind Refused means the event itself is refused
// (it is counted and acknowledged, never handled), and so does one of kind Invalid (an answer
// this desktop cannot build, which trying again cannot mend); any other error is a failure of
// this desktop and leaves the frame uncounted, to come again.
using Router = std::function<boost::asio::awaitable<tenvora::Result<void>>(
    RouteContext&, const tenvora_remote::protocol::RemoteEvent&)>;

}  // namespace tenvora_remote_transport
