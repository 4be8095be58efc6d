#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/remote_core.hpp"

// The remote core's changes as the transport awaits them: one place that knows how the core
// saves, emits and reports.
namespace tenvora_remote_transport::core_calls {

template <typename T>
using DeviceChange = tenvora_remote::DeviceChange<T>;

template <typename T>
boost::asio::awaitable<tenvora::Result<T>> update_device(tenvora_remote::RemoteCore& core,
                                                         const std::string& route_id,
                                                         DeviceChange<T> change) {
  if constexpr (std::is_void_v<T>) {
    // The core's changes carry a value; a change without one carries a flag.
    DeviceChange<bool> flagged =
        [change = std::move(change)](
            tenvora_remote::PersistedDevice& device,
            std::vector<tenvora_remote::PersistedRemoteTask>& tasks) -> tenvora::Result<bool> {
      auto done = change(device, tasks);
      if (!done) return std::move(done).take_error();
      return true;
    };
    auto updating = core.update_device<bool>(route_id, std::move(flagged));
    auto updated = co_await std::move(updating);
    if (!updated) co_return std::move(updated).take_error();
    co_return tenvora::Result<void>();
  } else {
    auto updating = core.update_device<T>(route_id, std::move(change));
    auto updated = co_await std::move(updating);
    co_return updated;
  }
}

boost::asio::awaitable<void> set_connected(tenvora_remote::RemoteCore& core,
                                           const std::string& route_id, bool connected);

// True once the route is gone: its device, task records and capability.
boost::asio::awaitable<bool> expire_route_history(tenvora_remote::RemoteCore& core,
                                                  const std::string& route_id);

}  // namespace tenvora_remote_transport::core_calls
