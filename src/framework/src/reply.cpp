#include <atomic>

#include "framework/invoke.hpp"
#include "framework/main_thread.hpp"

namespace fw {

namespace {
void deliver(const std::shared_ptr<Reply::Sink>& sink, Json value) {
  if (!sink) return;
  run_on_main(
      [sink, value = std::move(value)]() mutable { sink->deliver(true, std::move(value)); });
}

void deliver(const std::shared_ptr<Reply::Sink>& sink, tenvora::Error error) {
  if (!sink) return;
  run_on_main([sink, error = std::move(error)] { sink->deliver_error(error); });
}
}  // namespace

struct Reply::State {
  std::shared_ptr<Sink> sink;
  std::atomic<bool> answered{false};

  // The last copy went without an answer: the page's promise must still settle.
  ~State() {
    if (!answered.exchange(true)) deliver(sink, tenvora::fail(kNoAnswer));
  }
};

Reply::Reply(std::shared_ptr<Sink> sink) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
}

void Reply::resolve(Json result) {
  if (!state_ || state_->answered.exchange(true)) return;
  deliver(state_->sink, std::move(result));
}

void Reply::reject(std::string message) {
  reject(tenvora::fail(std::move(message)));
}

void Reply::reject(tenvora::Error error) {
  if (!state_ || state_->answered.exchange(true)) return;
  deliver(state_->sink, std::move(error));
}

bool Reply::answered() const {
  return state_ && state_->answered.load();
}

}  // namespace fw
