#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/async/clock.hpp"
#include "framework/async/oneshot.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote_transport/link/late_answer.hpp"
#include "tenvora_remote_transport/link/link_record.hpp"
#include "tenvora_remote_transport/link/relay_link.hpp"
#include "tenvora_remote_transport/link/routed_frame.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace tenvora_remote_transport {

// One thing the link asks its driver to do, in order. The driver carries each out and hands the
// outcome of the three that have one back: written (Write of a frame), routed (Route), counted
// (Count).
struct LinkStep {
  // A text on the socket: a heartbeat, an acknowledgement, or the pending frame `frame`.
  struct Write {
    std::string text;
    std::optional<std::uint64_t> frame;
  };
  // A WebSocket pong answering the relay's ping.
  struct Pong {
    std::string data;
  };
  // Whatever goes out next: the first pending frame unless one is in flight, else the
  // acknowledgement of the last phone frame counted. Looked up when carried out, after the
  // steps before it have saved what they saved.
  struct SendNext {};
  // Open the phone's frame and hand its event to the router; one whose answer was saved ahead of
  // its count before a restart is only opened, to be counted as it is.
  struct Route {
    tenvora_remote::protocol::CiphertextFrame frame;
    bool first_frame = false;
    bool answered_ahead = false;
  };
  // Save the count of the first held frame (RouteLink::counting) with everything that answers it.
  struct Count {};
  // Save the answer a job handed over for a held frame behind the first (RouteLink::ahead),
  // ahead of its count: the phone hears back while the frames before it wait.
  struct QueueAhead {
    std::uint64_t held = 0;
  };
  // Report the tasks a restart cut short.
  struct Recover {};
  struct SetConnected {
    bool online = false;
  };
  // Frames left the window, or the phone is back: senders waiting for either look again.
  struct RoomFreed {};
  // The releases kept in memory go to disk.
  struct SaveReleases {};
  // A job learns what became of the answer it handed over.
  struct Tell {
    fw::OneShotSender<Answered> told;
    Answered answered = Answered::Nothing;
  };
  struct Trace {
    std::string word;
  };
  std::variant<Write, Pong, SendNext, Route, Count, QueueAhead, Recover, SetConnected, RoomFreed,
               SaveReleases, Tell, Trace>
      value;
};

using LinkSteps = std::vector<LinkStep>;

// A phone frame routed and not counted yet.
struct HeldFrame {
  RoutedFrame routed;
  // The job's answer, until it is saved.
  std::optional<HandedAnswer> answer;
  // Its answer is saved already, ahead of its count.
  bool answered_ahead = false;
  bool queueing_ahead = false;
  // Its last count found no room for what answers it.
  bool waits_for_room = false;
};

// How the worker goes on once a connection is left.
enum class LinkExit { None, Stop, Forget, SequenceGap };

// One route's link through the relay, without the socket: its frames in flight and their
// acceptance, the heartbeat and the silence, and the phone's frames from their routing to their
// count. Each input gives the steps to carry out. It lasts as long as the worker: what is per
// connection starts again with connected(), while the phone's frames held uncounted stay, so one
// the relay brings again on the next connection is recognised by its sequence and not handled
// twice.
class RouteLink {
 public:
  RouteLink(const TransportTiming& timing, LinkRecord& record);

  // A connection is up.
  LinkSteps connected(fw::Clock::time_point now);
  // A message the relay sent, which arrived at `at`.
  LinkSteps relay(RelayMessage message, fw::Clock::time_point at, fw::Clock::time_point now);
  // The time has come (see deadline()); `heard` is when the relay last answered what this desktop
  // sent, as the reader stamped it.
  LinkSteps tick(fw::Clock::time_point now, fw::Clock::time_point heard);
  // New pending frames may wait.
  LinkSteps wake(fw::Clock::time_point now);
  // A job hands over the answer a held frame waits for.
  LinkSteps answer(HandedAnswer handed);
  // The worker is told to stop.
  void stop();
  // The connection is left as it is (its driver can no longer be reached).
  void close() { leave_ = true; }

  // Outcomes of the steps.
  // The steps of a SendNext, made now.
  LinkSteps send_next(fw::Clock::time_point now);
  // A write went out (or failed: the connection is left).
  void written(bool ok, std::optional<std::uint64_t> frame, fw::Clock::time_point now);
  LinkSteps routed(std::uint64_t sequence, tenvora::Result<RoutedFrame> outcome);
  LinkSteps counted(tenvora::Result<Answered> outcome);
  LinkSteps queued_ahead(std::uint64_t held, tenvora::Result<Answered> outcome);
  // The frame a Count saves.
  const HeldFrame& counting() const { return held_.front(); }
  // The frame whose answer a QueueAhead saves; none once it is gone.
  const HeldFrame* ahead(std::uint64_t held) const;

  // When tick() is due next.
  fw::Clock::time_point deadline() const;
  bool leaving() const { return leave_; }
  LinkExit exit() const { return exit_; }
  bool link_alive() const { return link_alive_; }
  // The phone frame whose handling made the connection end, and why.
  struct Failure {
    std::uint64_t sequence = 0;
    std::string error;
    bool operator==(const Failure&) const = default;
  };
  const std::optional<Failure>& failure() const { return failure_; }
  std::optional<std::uint64_t> in_flight() const { return in_flight_; }
  std::size_t held() const { return held_.size(); }

  // Phone frames held uncounted at most: as many as the phone itself leaves unacknowledged.
  static constexpr std::size_t kHeldLimit = kAckWindow;

 private:
  void leave(std::optional<std::string> trace, LinkSteps& steps);
  void fail_frame(std::uint64_t sequence, std::string error);
  LinkSteps on_text(const std::string& text, fw::Clock::time_point now);
  LinkSteps on_ciphertext(const tenvora_remote::protocol::CiphertextFrame& frame);
  LinkSteps on_accepted(std::uint64_t sequence, fw::Clock::time_point now);
  LinkSteps on_relay_error(const std::string& code, fw::Clock::time_point now);
  LinkSteps release(std::uint64_t sequence, fw::Clock::time_point now);
  // Acknowledges a counted phone frame alone when nothing of ours is pending, and lets the frame
  // in flight go when the phone says it has it.
  void acknowledge(const tenvora_remote::protocol::CiphertextFrame& frame, std::uint64_t ack,
                   LinkSteps& steps);
  void count_ready(LinkSteps& steps);
  HeldFrame* awaiting(std::uint64_t held);
  std::uint64_t routed_to() const;

  const TransportTiming& timing_;
  LinkRecord& record_;

  // Across connections.
  std::deque<HeldFrame> held_;
  bool counting_ = false;

  // Per connection.
  std::optional<std::uint64_t> in_flight_;
  fw::Clock::time_point in_flight_since_{};
  fw::Clock::time_point heard_{};
  fw::Clock::time_point next_tick_{};
  std::optional<fw::Clock::time_point> save_releases_at_;
  bool link_alive_ = false;
  bool leave_ = false;
  // A frame came past the held limit: it comes again once the connection is left.
  bool passed_over_ = false;
  LinkExit exit_ = LinkExit::None;
  std::optional<Failure> failure_;
};

}  // namespace tenvora_remote_transport
