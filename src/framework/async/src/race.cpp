#include "framework/async/detail/race.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace fw::detail {

namespace asio = boost::asio;

namespace {

std::exception_ptr aborted() {
  return std::make_exception_ptr(boost::system::system_error(asio::error::operation_aborted));
}

}  // namespace

Race::Race(asio::any_io_executor executor) : strand_(asio::make_strand(std::move(executor))) {}

asio::awaitable<void> Race::run_child(std::shared_ptr<Race> race, std::size_t index,
                                      asio::awaitable<void> body) {
  bool skip = false;
  {
    std::lock_guard lock(race->mutex_);
    Child& child = race->children_[index];
    // Stopped before it began: it ends without running its body and without an await.
    skip = child.cancel_requested;
    child.started = !skip;
    child.finished = skip;
  }
  if (skip) {
    race->child_ended(index, aborted());
    co_return;
  }
  std::exception_ptr error;
  try {
    co_await std::move(body);
  } catch (...) {
    error = std::current_exception();
  }
  {
    std::lock_guard lock(race->mutex_);
    race->children_[index].finished = true;
  }
  race->child_ended(index, error);
}

void Race::start(std::size_t index, asio::awaitable<void> body) {
  auto child = run_child(shared_from_this(), index, std::move(body));
  // The completion handler has no executor of its own, so an emitted cancellation reaches the
  // child at once, on the strand where it is emitted. The child's frame refers to the signal
  // until its very end, so the race (which owns the signal) is let go only after that, by a
  // job queued behind it on the strand.
  asio::co_spawn(strand_, std::move(child),
                 asio::bind_cancellation_slot(children_[index].signal.slot(),
                                              [self = shared_from_this()](std::exception_ptr) {
                                                auto strand = self->strand_;
                                                asio::post(strand, [held = std::move(self)] {});
                                              }));
}

void Race::cancel(std::size_t index) {
  asio::post(strand_, [self = shared_from_this(), index] { self->cancel_on_strand(index); });
}

void Race::cancel_on_strand(std::size_t index) {
  bool emit = false;
  {
    std::lock_guard lock(mutex_);
    Child& child = children_[index];
    if (child.finished || child.cancel_requested) return;
    child.cancel_requested = true;
    emit = child.started;
  }
  // The child is not running (this is its strand) and has started: it is suspended inside
  // its body.
  if (emit) children_[index].signal.emit(asio::cancellation_type::terminal);
}

void Race::child_ended(std::size_t index, std::exception_ptr error) {
  ParkedQueue<int>::Entries waiter;
  bool stop_others = false;
  {
    std::lock_guard lock(mutex_);
    children_[index].error = error;
    if (!first_) {
      first_ = index;
      stop_others = true;
    }
    if (--running_ == 0) waiter = waiter_.take_all();
  }
  // Running on the strand: the others are suspended or not yet started.
  if (stop_others)
    for (std::size_t other = 0; other < kChildren; ++other)
      if (other != index) cancel_on_strand(other);
  for (auto& w : waiter) std::move(w).complete({}, 0);
}

asio::awaitable<void> Race::wait() {
  auto self = shared_from_this();
  auto op =
      asio::async_initiate<const asio::use_awaitable_t<>&, void(boost::system::error_code, int)>(
          [self](auto handler) {
            std::unique_lock lock(self->mutex_);
            if (self->running_ == 0) {
              lock.unlock();
              complete_now(std::move(handler), {}, 0);
              return;
            }
            auto slot = asio::get_associated_cancellation_slot(handler);
            asio::any_io_executor work(asio::get_associated_executor(handler));
            self->waiter_.push(typename ParkedQueue<int>::Entry::Handler(std::move(handler)),
                               std::move(work));
            if (slot.is_connected()) {
              // Passed on to the children; the waiting itself goes on until they have ended.
              slot.assign([weak = std::weak_ptr<Race>(self)](asio::cancellation_type) {
                auto race = weak.lock();
                if (!race) return;
                {
                  std::lock_guard lock(race->mutex_);
                  race->waiter_cancelled_ = true;
                }
                for (std::size_t i = 0; i < kChildren; ++i) race->cancel(i);
              });
            }
          },
          asio::use_awaitable);
  co_await std::move(op);
}

bool Race::waiter_cancelled() {
  std::lock_guard lock(mutex_);
  return waiter_cancelled_;
}

}  // namespace fw::detail
