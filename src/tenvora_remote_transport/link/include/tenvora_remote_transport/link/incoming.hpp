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

// A phone frame routed, to be counted in its turn: at once, or with the answer a job prepares for
// it. The phone's frames are counted in order, so the ones behind a frame that waits for its
// answer wait to be counted too (they are routed at once).
struct RoutedFrame {
  tenvora_remote::protocol::CiphertextFrame frame;
  std::string sender_key;
  std::string session_id;
  bool first_frame = false;
  // The number of the late answer it waits for.
  std::optional<std::uint64_t> awaits;
};

// What became of a phone frame: routed now, or taken before.
struct Received {
  std::optional<RoutedFrame> routed;
  // For a frame taken and counted before: the sequence to acknowledge again.
  std::uint64_t ack_again = 0;
};

// Where a handler's late answer goes: the worker's inbox, under this number.
struct LateAnswerSink {
  fw::Sender<WorkerInput> inbox;
  std::uint64_t number = 0;
};

// Opens a phone frame and hands it to the router; nothing is counted yet. `routed_to`: the last
// frame routed on this connection and not counted yet, if any. A refused event is routed to
// nobody, to be counted as it is; a frame not shown to be the phone's, or one whose handling
// failed here, is an error (it is never counted, and comes again). With a sink, a handler may
// leave its answer to a job.
boost::asio::awaitable<tenvora::Result<Received>> route_ciphertext(
    RouteContext& context, const Router& router,
    const tenvora_remote::protocol::CiphertextFrame& frame, std::uint64_t routed_to,
    const LateAnswerSink* late = nullptr);

// Counts a routed frame: its sequence, the phone's exchange key and acknowledgement, in one save.
boost::asio::awaitable<tenvora::Result<void>> count_frame(RouteContext& context,
                                                          const RoutedFrame& routed);

// Queues a routed frame's late answer (or its refusal, when the answer cannot be built) and
// counts the frame, in one save. When the window has no room the frame is counted alone and the
// job told to queue the answer itself. An error leaves the frame uncounted.
boost::asio::awaitable<tenvora::Result<Answered>> count_with_answer(RouteContext& context,
                                                                    const RoutedFrame& routed,
                                                                    const LateAnswer& answer);

// Queues a routed frame's late answer (or its refusal) alone, for a frame that must wait for the
// frames before it to be counted: the phone hears back at once, and a crash before the count
// brings the frame again, to be answered again.
boost::asio::awaitable<tenvora::Result<Answered>> queue_late_answer(RouteContext& context,
                                                                    const RoutedFrame& routed,
                                                                    const LateAnswer& answer);

}  // namespace tenvora_remote_transport
