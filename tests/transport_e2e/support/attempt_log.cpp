/*
 * Wraps a relay connector so that a test can count connection attempts by time. The wrapper
 * forwards both calls to the inner connector and returns its results unchanged, while the shared
 * AttemptLog collects a steady-clock time for each status check. The log's mutex lets one thread
 * note attempts while another counts them.
 */
#include "support/attempt_log.hpp"

#include <algorithm>

namespace transport_e2e {

using tenvora_remote_transport::RelayConnection;
using tenvora_remote_transport::RelayConnector;

void AttemptLog::begun() {
  std::lock_guard lock(mutex_);
  begun_.push_back(Clock::now());
}

std::size_t AttemptLog::begun_since(Clock::time_point since) const {
  std::lock_guard lock(mutex_);
  // The bound is inclusive: with attempts at 10, 20 and 30, a `since` of 20 counts 2.
  return static_cast<std::size_t>(
      std::count_if(begun_.begin(), begun_.end(), [&](auto at) { return at >= since; }));
}

namespace {

class LoggingConnector final : public RelayConnector {
 public:
  LoggingConnector(std::shared_ptr<RelayConnector> inner, std::shared_ptr<AttemptLog> log)
      : inner_(std::move(inner)), log_(std::move(log)) {}

  boost::asio::awaitable<tenvora::Result<void>> route_status(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) override {
    // Noted before the inner check is awaited, so an attempt that fails or hangs still counts.
    // connect() adds no entry; otherwise an attempt that passed its check would count twice.
    log_->begun();
    auto checking = inner_->route_status(core, route_id, capability);
    auto checked = co_await std::move(checking);
    co_return checked;
  }

  boost::asio::awaitable<tenvora::Result<std::unique_ptr<RelayConnection>>> connect(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) override {
    auto connecting = inner_->connect(core, route_id, capability);
    auto connected = co_await std::move(connecting);
    co_return connected;
  }

 private:
  std::shared_ptr<RelayConnector> inner_;
  std::shared_ptr<AttemptLog> log_;
};

}  // namespace

std::shared_ptr<RelayConnector> logging_connector(std::shared_ptr<RelayConnector> inner,
                                                  std::shared_ptr<AttemptLog> log) {
  return std::make_shared<LoggingConnector>(std::move(inner), std::move(log));
}

}  // namespace transport_e2e
