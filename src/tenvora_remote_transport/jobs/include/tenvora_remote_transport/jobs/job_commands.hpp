#pragma once

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <optional>

#include "framework/async/clock.hpp"
#include "framework/async/timeout.hpp"
#include "tenvora_remote_transport/tasks/local_tasks.hpp"

namespace tenvora_remote_transport {

// A long-lived job's command channel. Commands are taken as they arrive, whatever the job waits
// on (a pause, or work run through `meanwhile`), and kept in order for the job to answer between
// its steps: an answer is held for the job on arrival, and the job takes it once it has acted on
// it; one its sender has already withdrawn is dropped. The channel closing (the worker that held
// its other end has ended) is noticed at once.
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
  // Runs `work`, taking the commands that arrive meanwhile. None when the channel closed first:
  // the work is then cancelled, as the job goes at once.
  template <typename T>
  boost::asio::awaitable<std::optional<T>> meanwhile(boost::asio::awaitable<T> work) {
    auto racing = fw::race(std::move(work), keep_taking());
    auto raced = co_await std::move(racing);
    co_return std::move(raced.first);
  }
  boost::asio::awaitable<void> meanwhile(boost::asio::awaitable<void> work) {
    auto racing = fw::race(std::move(work), keep_taking());
    co_await std::move(racing);
  }

 private:
  void drain();
  void keep(LocalCommand command);
  // Takes commands until the channel closes.
  boost::asio::awaitable<void> keep_taking();

  LocalTaskReceiver receiver_;
  std::deque<LocalCommand> kept_;
  bool closed_ = false;
};

}  // namespace tenvora_remote_transport
