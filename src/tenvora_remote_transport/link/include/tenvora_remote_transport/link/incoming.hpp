#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "framework/async/channel.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"
#include "tenvora_remote_transport/link/worker_input.hpp"

// The route worker's side of a phone frame on one connection.
namespace tenvora_remote_transport {

// A phone frame handled but left uncounted until the answer a job prepares for it comes.
struct HeldFrame {
  tenvora_remote::protocol::CiphertextFrame frame;
  std::string sender_key;
  std::string session_id;
  bool first_frame = false;
  // Names the frame for its answer, which comes through the worker's inbox.
  std::uint64_t number = 0;
};

// What became of a phone frame: counted (acknowledge `ack`), or held for its answer.
struct Received {
  std::uint64_t ack = 0;
  std::optional<HeldFrame> held;
};

// Where a handler's late answer goes: the worker's inbox, under the number of the held frame.
struct LateAnswerSink {
  fw::Sender<WorkerInput> inbox;
  std::uint64_t number = 0;
};

// One phone frame: opened, handed to the router, then counted. A refused event is counted
// without being handled; a frame not shown to be the phone's, or one whose handling failed here,
// is not counted and comes again. With a sink, a handler may leave its answer to a job: the frame
// is then held, to be counted with that answer.
boost::asio::awaitable<tenvora::Result<Received>> receive_ciphertext(
    RouteContext& context, const Router& router,
    const tenvora_remote::protocol::CiphertextFrame& frame, const LateAnswerSink* late = nullptr);

// Queues a held frame's answer (or its refusal, when the answer cannot be built) and counts the
// frame, in one save. When the window has no room the frame is counted alone and the job told to
// queue the answer itself. An error leaves the frame uncounted.
boost::asio::awaitable<tenvora::Result<Answered>> count_with_answer(RouteContext& context,
                                                                    const HeldFrame& held,
                                                                    const LateAnswer& answer);

}  // namespace tenvora_remote_transport
