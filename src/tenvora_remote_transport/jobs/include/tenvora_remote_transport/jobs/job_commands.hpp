#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <optional>

#include "framework/async/clock.hpp"
#include "tenvora_remote_transport/link/local_tasks.hpp"

namespace tenvora_remote_transport {

// A long-lived job's command channel. Commands that arrive while the job pauses are kept, in
// order, for the job to answer between its cycles; the channel closing (the worker that held its
// other end has ended) is noticed at once, even in the middle of a pause.
class JobCommands {
 public:
  explicit JobCommands(LocalTaskReceiver receiver) : receiver_(std::move(receiver)) {}

  // The next command to answer, if one is there now.
  std::optional<LocalCommand> next();
  // True once the channel has closed: nobody can reach the job any more. Commands still kept
  // are then never answered.
  bool closed();
  // Sleeps `period` on `clock`, keeping the commands that arrive meanwhile; ends early once the
  // channel closes.
  boost::asio::awaitable<void> pause(fw::Clock& clock, fw::Clock::duration period);

 private:
  void drain();

  LocalTaskReceiver receiver_;
  std::deque<LocalCommand> kept_;
  bool closed_ = false;
};

}  // namespace tenvora_remote_transport
