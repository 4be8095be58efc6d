#include "tenvora_remote_transport/link/route_link.hpp"

#include <algorithm>

#include "tenvora_remote_transport/link/relay_messages.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora_remote::PersistedDevice;
using tenvora_remote::protocol::CiphertextFrame;
using tenvora_remote::protocol::RelayFrame;

namespace {

LinkStep trace(std::string word) {
  return LinkStep{LinkStep::Trace{std::move(word)}};
}

}  // namespace

RouteLink::RouteLink(const TransportTiming& timing, LinkRecord& record)
    : timing_(timing), record_(record) {}

void RouteLink::leave(std::optional<std::string> word, LinkSteps& steps) {
  if (word) steps.push_back(trace(std::move(*word)));
  leave_ = true;
}

void RouteLink::fail_frame(std::uint64_t sequence, std::string error) {
  failure_ = Failure{sequence, std::move(error)};
  leave_ = true;
}

std::uint64_t RouteLink::routed_to() const {
  return held_.empty() ? 0 : held_.back().routed.frame.sequence;
}

LinkSteps RouteLink::connected(fw::Clock::time_point now) {
  in_flight_.reset();
  heard_ = now;
  next_tick_ = now;
  save_releases_at_.reset();
  link_alive_ = false;
  leave_ = false;
  passed_over_ = false;
  exit_ = LinkExit::None;
  failure_.reset();
  // A count or an answer's save cut short with the last connection is made again: the answer
  // then goes with the count.
  counting_ = false;
  for (auto& frame : held_) frame.queueing_ahead = false;
  LinkSteps steps;
  steps.push_back(LinkStep{LinkStep::Recover{}});
  steps.push_back(LinkStep{LinkStep::SendNext{}});
  count_ready(steps);
  return steps;
}

void RouteLink::stop() {
  exit_ = LinkExit::Stop;
  leave_ = true;
}

LinkSteps RouteLink::send_next(fw::Clock::time_point now) {
  LinkSteps steps;
  std::optional<tenvora::Result<NextSend>> next;
  auto looked = record_.look([&](const PersistedDevice& d) { next = next_send(d, in_flight_); });
  if (!looked || !*next) {
    leave(std::nullopt, steps);
    return steps;
  }
  NextSend& send = **next;
  switch (send.kind) {
    case NextSend::Kind::Nothing:
      break;
    case NextSend::Kind::Frame:
      // In flight from now: nothing else goes out before its acceptance.
      in_flight_ = send.sequence;
      in_flight_since_ = now;
      steps.push_back(LinkStep{LinkStep::Write{std::move(send.text), send.sequence}});
      break;
    case NextSend::Kind::Ack:
      steps.push_back(LinkStep{LinkStep::Write{std::move(send.text), std::nullopt}});
      break;
  }
  return steps;
}

void RouteLink::written(bool ok, std::optional<std::uint64_t> frame, fw::Clock::time_point now) {
  if (!ok) {
    leave_ = true;
    return;
  }
  // The relay's acceptance is awaited from the moment the frame is on the link: a large frame
  // on a slow link is not late while it is still being written.
  if (frame && in_flight_ == frame) in_flight_since_ = now;
}

LinkSteps RouteLink::relay(RelayMessage message, fw::Clock::time_point at,
                           fw::Clock::time_point now) {
  LinkSteps steps;
  if (answers_desktop(message)) heard_ = std::max(heard_, at);
  switch (message.kind) {
    case RelayMessage::Kind::Ended:
      leave("stream_ended", steps);
      break;
    case RelayMessage::Kind::Error:
      leave("socket_error", steps);
      break;
    case RelayMessage::Kind::Close:
      if (message.close_code == kRouteGoneCloseCode) exit_ = LinkExit::Forget;
      leave(close_trace(message.close_code), steps);
      break;
    case RelayMessage::Kind::Ping:
      link_alive_ = true;
      steps.push_back(LinkStep{LinkStep::Pong{std::move(message.data)}});
      break;
    case RelayMessage::Kind::Pong:
      link_alive_ = true;
      break;
    case RelayMessage::Kind::Binary:
      break;
    case RelayMessage::Kind::Text:
      return on_text(message.data, now);
  }
  return steps;
}

LinkSteps RouteLink::on_text(const std::string& text, fw::Clock::time_point now) {
  LinkSteps steps;
  if (text == kHeartbeatPong) {
    steps.push_back(trace("heartbeat_pong"));
    link_alive_ = true;
    return steps;
  }
  auto frame = RelayFrame::decode(text);
  if (!frame) {
    leave("invalid_relay_frame", steps);
    return steps;
  }
  if (const auto* c = std::get_if<RelayFrame::Ciphertext>(&frame->value))
    return on_ciphertext(c->frame);
  if (const auto* p = std::get_if<RelayFrame::Presence>(&frame->value)) {
    if (p->role != "mobile") return steps;
    link_alive_ = true;
    steps.push_back(LinkStep{LinkStep::SetConnected{p->online}});
    // Senders waiting for the phone go now, woken once, rather than at their next look.
    if (p->online) steps.push_back(LinkStep{LinkStep::RoomFreed{}});
    return steps;
  }
  if (const auto* a = std::get_if<RelayFrame::Accepted>(&frame->value))
    return on_accepted(a->sequence, now);
  if (const auto* e = std::get_if<RelayFrame::Error>(&frame->value))
    return on_relay_error(e->code, now);
  // "relay.ack" is the desktop's own kind: nothing to do.
  return steps;
}

LinkSteps RouteLink::on_ciphertext(const CiphertextFrame& frame) {
  LinkSteps steps;
  // Once one is passed over, so are all after it: they come again with it.
  if (passed_over_ && frame.sequence > routed_to()) return steps;
  std::uint64_t counted = 0;
  bool answered = false;
  std::optional<tenvora::Result<IncomingOrder>> order;
  auto looked = record_.look([&](const PersistedDevice& d) {
    counted = d.last_incoming_sequence;
    answered = answered_ahead(d, frame.sequence);
    order = check_incoming_order(d, frame, routed_to());
  });
  if (!looked) {
    fail_frame(frame.sequence, looked.error());
    return steps;
  }
  if (!*order) {
    fail_frame(frame.sequence, order->error());
    return steps;
  }
  if (**order == IncomingOrder::Duplicate) {
    link_alive_ = true;
    // Counted before: acknowledged again. Held: it waits for its turn, and is not handled twice.
    if (frame.sequence <= counted) acknowledge(frame, counted, steps);
    return steps;
  }
  if (held_.size() >= kHeldLimit) {
    link_alive_ = true;
    passed_over_ = true;
    steps.push_back(trace("phone_frame_passed_over"));
    return steps;
  }
  // Decided by the count, not the key: a first frame that failed after its key was kept is still
  // the first when it comes again.
  const bool first = counted == 0 && held_.empty();
  steps.push_back(LinkStep{LinkStep::Route{frame, first, answered}});
  return steps;
}

LinkSteps RouteLink::routed(std::uint64_t sequence, tenvora::Result<RoutedFrame> outcome) {
  LinkSteps steps;
  if (!outcome) {
    fail_frame(sequence, outcome.error());
    return steps;
  }
  link_alive_ = true;
  HeldFrame held;
  held.routed = std::move(*outcome);
  held.answered_ahead = held.routed.answered_ahead;
  held_.push_back(std::move(held));
  count_ready(steps);
  return steps;
}

HeldFrame* RouteLink::awaiting(std::uint64_t held) {
  for (auto& frame : held_)
    if (frame.routed.awaits == held) return &frame;
  return nullptr;
}

const HeldFrame* RouteLink::ahead(std::uint64_t held) const {
  for (const auto& frame : held_)
    if (frame.routed.awaits == held) return &frame;
  return nullptr;
}

LinkSteps RouteLink::answer(HandedAnswer handed) {
  LinkSteps steps;
  HeldFrame* frame = awaiting(handed.held);
  if (frame == nullptr || frame->answer || frame->answered_ahead) {
    // No frame waits for it (its worker is not this one, or the frame failed): the frame comes
    // again and is handled afresh.
    steps.push_back(LinkStep{LinkStep::Tell{std::move(handed.told), Answered::Nothing}});
    return steps;
  }
  const std::uint64_t number = handed.held;
  frame->answer.emplace(std::move(handed));
  if (frame == &held_.front()) {
    count_ready(steps);
  } else if (!leave_) {
    frame->queueing_ahead = true;
    steps.push_back(LinkStep{LinkStep::QueueAhead{number}});
  }
  return steps;
}

LinkSteps RouteLink::queued_ahead(std::uint64_t held, tenvora::Result<Answered> outcome) {
  LinkSteps steps;
  HeldFrame* frame = awaiting(held);
  if (frame == nullptr) return steps;
  frame->queueing_ahead = false;
  // No room, or no save: the answer stays with the frame, to be saved with its count.
  if (!outcome || !frame->answer) return steps;
  steps.push_back(LinkStep{LinkStep::Tell{std::move(frame->answer->told), *outcome}});
  frame->answer.reset();
  frame->answered_ahead = true;
  return steps;
}

void RouteLink::count_ready(LinkSteps& steps) {
  if (counting_ || leave_ || held_.empty()) return;
  const HeldFrame& front = held_.front();
  if (front.queueing_ahead) return;
  if (front.routed.awaits && !front.answer && !front.answered_ahead) return;
  counting_ = true;
  steps.push_back(LinkStep{LinkStep::Count{}});
}

LinkSteps RouteLink::counted(tenvora::Result<Answered> outcome) {
  LinkSteps steps;
  counting_ = false;
  if (held_.empty()) return steps;
  if (!outcome && outcome.error_kind() == ErrorKind::Busy) {
    // No room for what answers it: it waits, uncounted, for a frame to leave the window, while
    // the link goes on reading the relay's acceptances.
    if (!held_.front().waits_for_room) steps.push_back(trace("answer_waits_for_room"));
    held_.front().waits_for_room = true;
    return steps;
  }
  if (!outcome) {
    fail_frame(held_.front().routed.frame.sequence, outcome.error());
    return steps;
  }
  HeldFrame done = std::move(held_.front());
  held_.pop_front();
  if (done.answer)
    steps.push_back(LinkStep{LinkStep::Tell{std::move(done.answer->told), *outcome}});
  // The phone's acknowledgement it carried may have released frames.
  steps.push_back(LinkStep{LinkStep::RoomFreed{}});
  const CiphertextFrame& frame = done.routed.frame;
  acknowledge(frame, frame.sequence, steps);
  if (held_.empty() && passed_over_) {
    // The frames passed over come again on the next connection.
    leave("phone_frames_passed_over", steps);
    return steps;
  }
  count_ready(steps);
  return steps;
}

void RouteLink::acknowledge(const CiphertextFrame& frame, std::uint64_t ack, LinkSteps& steps) {
  std::optional<bool> nothing_pending;
  auto looked =
      record_.look([&](const PersistedDevice& d) { nothing_pending = d.pending.empty(); });
  if (looked && *nothing_pending) {
    auto text = ack_frame_text(ack);
    if (!text) {
      leave(std::nullopt, steps);
      return;
    }
    steps.push_back(LinkStep{LinkStep::Write{std::move(*text), std::nullopt}});
  }
  if (in_flight_ && frame.ack >= *in_flight_) {
    in_flight_.reset();
    steps.push_back(LinkStep{LinkStep::SendNext{}});
  }
}

LinkSteps RouteLink::on_accepted(std::uint64_t sequence, fw::Clock::time_point now) {
  LinkSteps steps;
  std::optional<AcceptedVerdict> verdict;
  auto looked = record_.look(
      [&](const PersistedDevice& d) { verdict = judge_accepted(d, sequence, in_flight_); });
  if (!looked) {
    leave(std::nullopt, steps);
    return steps;
  }
  switch (*verdict) {
    case AcceptedVerdict::AlreadyReleased:
      link_alive_ = true;
      return steps;
    case AcceptedVerdict::ReleaseInFlight:
      link_alive_ = true;
      return release(sequence, now);
    case AcceptedVerdict::Unexpected:
      leave(std::nullopt, steps);
      return steps;
  }
  return steps;
}

LinkSteps RouteLink::on_relay_error(const std::string& code, fw::Clock::time_point now) {
  LinkSteps steps;
  steps.push_back(trace("relay_error:" + code));
  switch (relay_error_effect(code, in_flight_.has_value())) {
    case RelayErrorEffect::ReleaseInFlight: {
      LinkSteps released = release(*in_flight_, now);
      steps.insert(steps.end(), std::make_move_iterator(released.begin()),
                   std::make_move_iterator(released.end()));
      return steps;
    }
    case RelayErrorEffect::ForgetRoute:
      exit_ = LinkExit::Forget;
      break;
    case RelayErrorEffect::EndWorker:
      exit_ = LinkExit::SequenceGap;
      break;
    case RelayErrorEffect::Leave:
      break;
  }
  leave(std::nullopt, steps);
  return steps;
}

LinkSteps RouteLink::release(std::uint64_t sequence, fw::Clock::time_point now) {
  LinkSteps steps;
  in_flight_.reset();
  if (auto released = record_.release(sequence); !released) {
    leave(std::nullopt, steps);
    return steps;
  }
  // Saved with the next save, or after a short delay at the latest.
  if (!save_releases_at_) save_releases_at_ = now + timing_.release_save_delay;
  // A frame left the window: what waits for room is counted first, before the senders woken
  // next take the place.
  count_ready(steps);
  steps.push_back(LinkStep{LinkStep::RoomFreed{}});
  steps.push_back(LinkStep{LinkStep::Recover{}});
  steps.push_back(LinkStep{LinkStep::SendNext{}});
  return steps;
}

LinkSteps RouteLink::wake(fw::Clock::time_point) {
  LinkSteps steps;
  steps.push_back(LinkStep{LinkStep::SendNext{}});
  return steps;
}

LinkSteps RouteLink::tick(fw::Clock::time_point now, fw::Clock::time_point heard) {
  LinkSteps steps;
  heard_ = std::max(heard_, heard);
  const auto silence = timing_.silence_limit();
  if (now - heard_ >= silence) {
    leave("heartbeat_timeout", steps);
    return steps;
  }
  // A frame the relay neither accepts nor refuses is not waited for past the silence limit,
  // however alive the link otherwise looks: the next connection sends it again first.
  if (in_flight_ && now - in_flight_since_ >= silence) {
    leave("accept_timeout", steps);
    return steps;
  }
  if (now >= next_tick_) {
    steps.push_back(LinkStep{LinkStep::Write{std::string(kHeartbeatPing), std::nullopt}});
    // A late tick delays the next ones; they never bunch up.
    next_tick_ = now + timing_.heartbeat;
  }
  if (save_releases_at_ && now >= *save_releases_at_) {
    save_releases_at_.reset();
    steps.push_back(LinkStep{LinkStep::SaveReleases{}});
  }
  return steps;
}

fw::Clock::time_point RouteLink::deadline() const {
  const auto silence = timing_.silence_limit();
  auto due = std::min(next_tick_, heard_ + silence);
  if (in_flight_) due = std::min(due, in_flight_since_ + silence);
  if (save_releases_at_) due = std::min(due, *save_releases_at_);
  return due;
}

}  // namespace tenvora_remote_transport
