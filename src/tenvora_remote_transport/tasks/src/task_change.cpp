/*
 * Turns a change to one task record into a device update: the route selects the device, and
 * change_task then applies the change to the keyed record in that update's task list.
 */
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;

boost::asio::awaitable<tenvora::Result<void>> save_task_change(tenvora_remote::RemoteCore& core,
                                                               TaskKey key,
                                                               RecordChange<void> change) {
  // Copied before the key is moved into the lambda, since the update needs the route as well.
  std::string route_id = key.route_id;
  tenvora_remote::DeviceChange<void> saved =
      [key = std::move(key), change = std::move(change)](
          PersistedDevice&, std::vector<PersistedRemoteTask>& tasks) -> tenvora::Result<void> {
    return change_task<void>(tasks, key, change);
  };
  auto updating = core.update_device(std::move(route_id), std::move(saved));
  auto updated = co_await std::move(updating);
  co_return updated;
}

}  // namespace tenvora_remote_transport
