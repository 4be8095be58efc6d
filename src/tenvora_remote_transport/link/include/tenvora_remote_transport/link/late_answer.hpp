#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>

#include "framework/async/oneshot.hpp"
#include "tenvora_remote/protocol/event_payload.hpp"

namespace tenvora_remote_transport {

// The answer to a phone request that a job prepares after the router has returned (a page read
// from the agent server). The request's frame is counted only once its answer is queued, in the
// same save, so a request the phone was told had arrived is always answered, across a crash too:
// the relay brings an uncounted frame again.
struct LateAnswer {
  tenvora_remote::protocol::EventPayload answer;
  // Goes instead when the answer cannot be built (past the size of an event, say).
  tenvora_remote::protocol::EventPayload refusal;
};

enum class Answered {
  Answer,
  Refusal,
  // Nothing was queued: the frame comes again and is handled afresh.
  Nothing,
};

// What the job holds: hands the answer over and learns what became of it, once the answer is
// saved with the frame's count (which may wait for room in the window).
using AnswerTicket = std::function<boost::asio::awaitable<Answered>(LateAnswer)>;

// A job's answer on its way to the worker, for the phone frame held uncounted under `held`.
struct HandedAnswer {
  std::uint64_t held = 0;
  LateAnswer answer;
  fw::OneShotSender<Answered> told;
};

}  // namespace tenvora_remote_transport
