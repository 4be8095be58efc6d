#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include <tenvora/result.hpp>

namespace fw::detail {

// The value handed to a cancelled waiter; the awaiting coroutine never sees it, because the
// error code beside it makes the await throw.
template <typename Value>
Value aborted_value() {
  if constexpr (std::is_default_constructible_v<Value>)
    return Value{};
  else
    return Value(tenvora::fail(tenvora::ErrorKind::Cancelled, "cancelled"));
}

struct NoPayload {};

// One suspended operation: its completion handler, the work it keeps counted on the handler's
// executor, and what it carries (a value waiting to be sent).
template <typename Value, typename Payload = NoPayload>
struct Parked {
  using value_type = Value;
  using Handler = boost::asio::any_completion_handler<void(boost::system::error_code, Value)>;
  std::uint64_t id = 0;
  Handler handler;
  boost::asio::any_io_executor work;
  Payload payload;

  Parked(std::uint64_t id, Handler handler, boost::asio::any_io_executor work, Payload payload)
      : id(id), handler(std::move(handler)), work(std::move(work)), payload(std::move(payload)) {}
  Parked(Parked&&) noexcept = default;
  // Asio 1.81's any_completion_handler wraps instead of moving on assignment; entries are only
  // ever move-constructed.
  Parked& operator=(Parked&&) = delete;

  // Resumes the waiter on its own executor, never inline on the caller's stack.
  void complete(boost::system::error_code ec, Value value) && {
    auto executor = std::move(work);
    boost::asio::post(executor,
                      [handler = std::move(handler), ec, value = std::move(value)]() mutable {
                        std::move(handler)(ec, std::move(value));
                      });
  }
};

// Completes a handler that did not need to wait, on its own executor.
template <typename Handler, typename Value>
void complete_now(Handler&& handler, boost::system::error_code ec, Value value) {
  auto executor = boost::asio::get_associated_executor(handler);
  boost::asio::post(
      executor, [handler = std::forward<Handler>(handler), ec, value = std::move(value)]() mutable {
        std::move(handler)(ec, std::move(value));
      });
}

// A first-in first-out list of parked operations; the owner's mutex guards it.
template <typename Value, typename Payload = NoPayload>
class ParkedQueue {
 public:
  using Entry = Parked<Value, Payload>;
  using Entries = std::list<Entry>;  // erasing never moves the other entries

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  Entry& front() { return entries_.front(); }

  // `work` is the executor the handler resumes on.
  std::uint64_t push(typename Entry::Handler handler, boost::asio::any_io_executor work,
                     Payload payload = {}) {
    Entry entry{
        ++last_id_, std::move(handler),
        boost::asio::prefer(std::move(work), boost::asio::execution::outstanding_work.tracked),
        std::move(payload)};
    entries_.push_back(std::move(entry));
    return last_id_;
  }

  // Puts back an entry taken out earlier, keeping its id.
  void push_back(Entry entry) { entries_.push_back(std::move(entry)); }

  std::optional<Entry> pop_front() {
    if (entries_.empty()) return std::nullopt;
    Entry entry = std::move(entries_.front());
    entries_.pop_front();
    return entry;
  }

  std::optional<Entry> extract(std::uint64_t id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->id != id) continue;
      Entry entry = std::move(*it);
      entries_.erase(it);
      return entry;
    }
    return std::nullopt;
  }

  Entries take_all() { return std::exchange(entries_, {}); }

  template <typename Pred>
  bool any_payload(Pred pred) const {
    for (const auto& entry : entries_)
      if (pred(entry.payload)) return true;
    return false;
  }

 private:
  Entries entries_;
  std::uint64_t last_id_ = 0;
};

// Parks `handler` in the queue that `pick` selects from `state`, which the caller has locked.
// A cancellation reaching the handler's slot while it is still parked completes it with
// operation_aborted; once it has been handed a value, cancellation no longer takes it back.
template <typename State, typename Pick, typename Handler, typename Payload = NoPayload>
void park(const std::shared_ptr<State>& state, Pick pick, Handler&& handler, Payload payload = {}) {
  auto slot = boost::asio::get_associated_cancellation_slot(handler);
  auto& queue = pick(*state);
  using Entry = typename std::remove_reference_t<decltype(queue)>::Entry;
  boost::asio::any_io_executor work(boost::asio::get_associated_executor(handler));
  const std::uint64_t id = queue.push(typename Entry::Handler(std::forward<Handler>(handler)),
                                      std::move(work), std::move(payload));
  if (!slot.is_connected()) return;
  slot.assign([weak = std::weak_ptr<State>(state), pick, id](boost::asio::cancellation_type) {
    auto held = weak.lock();
    if (!held) return;
    std::unique_lock lock(held->mutex);
    auto entry = pick(*held).extract(id);
    lock.unlock();
    if (entry)
      std::move(*entry).complete(boost::asio::error::operation_aborted,
                                 aborted_value<typename Entry::value_type>());
  });
}

}  // namespace fw::detail
