#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote/persisted_device.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

struct RuntimeState;

enum class RemoteStatus { Disabled, Ready, Pairing, AwaitingConfirmation, Connecting, Online };
enum class RemoteDeviceStatus { Online, Busy, Offline };

struct RemoteDevice {
  std::string id;
  std::string name;
  std::string platform;
  std::string app_version;
  std::uint64_t paired_at = 0;
  std::optional<std::uint64_t> last_seen_at;
  std::string public_key_fingerprint;
  RemoteDeviceStatus status = RemoteDeviceStatus::Offline;
};

struct RemotePairingView {
  std::string pairing_id;
  std::uint64_t expires_at = 0;
  std::string qr_svg;
  std::optional<std::string> mobile_key_id;
};

// The remote state as the page shows it; a value holding copies.
struct RemoteStateSnapshot {
  bool enabled = false;
  std::string relay_url;
  RemoteStatus status = RemoteStatus::Ready;
  std::string desktop_id;
  std::vector<RemoteDevice> devices;
  std::optional<RemotePairingView> pairing;
};

inline constexpr const char* kRemoteStateEvent = "tenvora-remote-state-changed";

const char* status_text(RemoteStatus status);
const char* status_text(RemoteDeviceStatus status);

RemoteDevice device_view(const PersistedDevice& device, const RuntimeState& state);
RemoteStateSnapshot snapshot_from(const RuntimeState& state, const std::string& relay_url);

// Keys in declared order; absent values as null.
boost::json::value to_json(const RemoteStateSnapshot& snapshot);

// Sends the snapshot to every window; a failure to deliver is not reported.
void emit_snapshot(fw::App& app, const RemoteStateSnapshot& snapshot);

}  // namespace tenvora_remote
