#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>

#include "desktop/shell_commands.hpp"

namespace tenvora_desktop {

namespace {

using Chosen = std::optional<std::string>;

// Resumes the waiting task exactly once: with the picker's answer, or with nothing when the
// dialog service drops its callback without answering.
template <typename Handler>
class PickerAnswer {
 public:
  explicit PickerAnswer(Handler handler) : handler_(std::move(handler)) {}
  PickerAnswer(const PickerAnswer&) = delete;
  PickerAnswer& operator=(const PickerAnswer&) = delete;
  ~PickerAnswer() { deliver(std::nullopt); }

  void deliver(Chosen chosen) {
    std::optional<Handler> handler;
    {
      std::lock_guard lock(mutex_);
      if (!handler_) return;
      handler.emplace(std::move(*handler_));
      handler_.reset();
    }
    auto executor = boost::asio::get_associated_executor(*handler);
    boost::asio::dispatch(executor,
                          [handler = std::move(*handler), chosen = std::move(chosen)]() mutable {
                            std::move(handler)(std::move(chosen));
                          });
  }

 private:
  std::mutex mutex_;
  std::optional<Handler> handler_;
};

}  // namespace

boost::asio::awaitable<tenvora::Result<fw::Json>> pick_folder(const CommandInputs& in) {
  fw::App& app = in.app();
  // The task is suspended, not blocked, while the picker is open.
  Chosen chosen =
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(Chosen)>(
          [&app](auto handler) {
            auto answer = std::make_shared<PickerAnswer<decltype(handler)>>(std::move(handler));
            app.pick_folder([answer](Chosen path) { answer->deliver(std::move(path)); });
          },
          boost::asio::use_awaitable);
  if (!chosen) co_return fw::Json(nullptr);
  co_return fw::Json(*chosen);
}

}  // namespace tenvora_desktop
