/*
 * Carries what the phone's device events say into the core's record of the device on this route.
 * The online, offline and busy notes change the connection mark, and the first and last also set
 * the busy flag. Metadata is written through a change function that the core applies to the stored
 * device, and a revocation is checked against that device before it takes effect.
 */
#include "tenvora_remote_transport/router/device_events.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/refusing_router.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
namespace protocol = tenvora_remote::protocol;

// The match is exact, case included: "ios" is kept, while "iOS" or an empty text becomes
// "unknown".
std::string stored_platform(const std::string& platform) {
  static constexpr std::array<std::string_view, 4> kStored = {"ios", "android", "mobile",
                                                              "unknown"};
  const bool stored = std::find(kStored.begin(), kStored.end(), platform) != kStored.end();
  return stored ? platform : "unknown";
}

boost::asio::awaitable<void> note_online(RouteContext& context) {
  // Cleared before the connection call can suspend, so an old busy mark does not linger while that
  // call runs.
  context.core->set_busy(context.route_id, false);
  auto marking = core_calls::set_connected(*context.core, context.route_id, true);
  co_await std::move(marking);
}

boost::asio::awaitable<void> note_offline(RouteContext& context) {
  auto marking = core_calls::set_connected(*context.core, context.route_id, false);
  co_await std::move(marking);
}

boost::asio::awaitable<void> note_busy(RouteContext& context) {
  auto marking = core_calls::set_connected(*context.core, context.route_id, true);
  co_await std::move(marking);
  // Set only once the connection call has finished, the reverse of the order in note_online.
  context.core->set_busy(context.route_id, true);
}

boost::asio::awaitable<tenvora::Result<void>> store_device_metadata(
    RouteContext& context, const protocol::DeviceMetadata& metadata) {
  // A platform the state file does not admit would leave remote.json unloadable after a restart.
  const std::string platform = stored_platform(metadata.platform);
  // The function captures the metadata and the platform by reference. Both stay alive because this
  // coroutine awaits the update before it returns.
  tenvora_remote::DeviceChange<void> describe =
      [&](PersistedDevice& device, std::vector<PersistedRemoteTask>&) -> tenvora::Result<void> {
    device.name = metadata.device_name;
    device.platform = platform;
    device.app_version = metadata.app_version;
    return {};
  };
  auto updating = context.core->update_device(context.route_id, std::move(describe));
  auto stored = co_await std::move(updating);
  co_return stored;
}

boost::asio::awaitable<tenvora::Result<void>> note_revocation(
    RouteContext& context, const protocol::DeviceRevoked& revoked) {
  // The role and then the key must match; a notice for another role, or for a key other than this
  // device's peer key, is refused with the connection mark unchanged.
  if (revoked.revoked_role != "mobile") co_return not_accepted();
  auto device = context.core->device(context.route_id);
  if (!device) co_return std::move(device).take_error();
  if (revoked.revoked_key_id != device->peer_key_id) co_return not_accepted();
  auto marking = core_calls::set_connected(*context.core, context.route_id, false);
  co_await std::move(marking);
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
