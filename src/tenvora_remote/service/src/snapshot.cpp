/*
 * Turns the runtime state into the view shown outside the core, then into JSON for the
 * application's event. snapshot_from copies the state into plain values, using device_view for
 * each device and overall_status for the single summary status. to_json gives that snapshot its
 * wire form, and emit_snapshot sends it on a best-effort basis. Times are kept in milliseconds in
 * the state and leave here in seconds.
 */
#include "tenvora_remote/service/snapshot.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <framework/app.hpp>

#include "tenvora_remote/state_keeper/runtime_state.hpp"

namespace tenvora_remote {

namespace json = boost::json;

// These strings are part of the emitted JSON, so changing one changes what receivers see. The
// switch has no default, which lets a compiler warn about a new enumerator; the return after it
// covers values outside the enum.
const char* status_text(RemoteStatus status) {
  switch (status) {
    case RemoteStatus::Disabled:
      return "disabled";
    case RemoteStatus::Ready:
      return "ready";
    case RemoteStatus::Pairing:
      return "pairing";
    case RemoteStatus::AwaitingConfirmation:
      return "awaiting_confirmation";
    case RemoteStatus::Connecting:
      return "connecting";
    case RemoteStatus::Online:
      return "online";
  }
  return "ready";
}

const char* status_text(RemoteDeviceStatus status) {
  switch (status) {
    case RemoteDeviceStatus::Online:
      return "online";
    case RemoteDeviceStatus::Busy:
      return "busy";
    case RemoteDeviceStatus::Offline:
      return "offline";
  }
  return "offline";
}

RemoteDevice device_view(const PersistedDevice& device, const RuntimeState& state) {
  RemoteDevice view;
  view.id = device.route_id;
  view.name = device.name;
  view.platform = device.platform;
  view.app_version = device.app_version;
  view.paired_at = device.paired_at_ms / 1000;
  // Stays empty for a device that was never seen. The division drops the remainder, so 1999 ms
  // becomes 1 s.
  if (device.last_seen_at_ms) view.last_seen_at = *device.last_seen_at_ms / 1000;
  view.public_key_fingerprint = device.peer_key_id;
  // Busy is tested before connected, so a route found in both sets shows as Busy.
  view.status = state.busy.contains(device.route_id)        ? RemoteDeviceStatus::Busy
                : state.connected.contains(device.route_id) ? RemoteDeviceStatus::Online
                                                            : RemoteDeviceStatus::Offline;
  return view;
}

namespace {

// The order of the tests sets the priority. Disabled hides everything else, and an open pairing
// hides Online even while devices are connected. With two paired devices and no pairing open, the
// result is Connecting while neither is connected and Online as soon as one is.
RemoteStatus overall_status(const RuntimeState& state) {
  if (!state.persisted.enabled) return RemoteStatus::Disabled;
  if (state.pairing)
    return state.pairing->challenge ? RemoteStatus::AwaitingConfirmation : RemoteStatus::Pairing;
  if (!state.connected.empty()) return RemoteStatus::Online;
  if (!state.persisted.devices.empty()) return RemoteStatus::Connecting;
  return RemoteStatus::Ready;
}

// An empty value becomes an explicit null, so the key is still present in the JSON.
json::value optional_number(const std::optional<std::uint64_t>& value) {
  return value ? json::value(*value) : json::value(nullptr);
}

json::value optional_text(const std::optional<std::string>& value) {
  return value ? json::value(*value) : json::value(nullptr);
}

}  // namespace

RemoteStateSnapshot snapshot_from(const RuntimeState& state, const std::string& relay_url) {
  RemoteStateSnapshot snapshot;
  snapshot.enabled = state.persisted.enabled;
  snapshot.relay_url = relay_url;
  snapshot.status = overall_status(state);
  snapshot.desktop_id = state.persisted.desktop_id;
  for (const auto& device : state.persisted.devices)
    snapshot.devices.push_back(device_view(device, state));
  if (const auto& session = state.pairing) {
    RemotePairingView view;
    view.pairing_id = session->pairing_id;
    view.expires_at = session->expires_at_ms / 1000;
    view.qr_svg = session->qr_svg.str();
    // Filled only once a challenge exists, the same condition that moves the overall status from
    // Pairing to AwaitingConfirmation.
    if (session->challenge) view.mobile_key_id = session->challenge->mobile_key_id;
    snapshot.pairing = std::move(view);
  }
  return snapshot;
}

json::value to_json(const RemoteStateSnapshot& snapshot) {
  json::array devices;
  for (const auto& d : snapshot.devices) {
    json::object device;
    device["id"] = d.id;
    device["name"] = d.name;
    device["platform"] = d.platform;
    device["app_version"] = d.app_version;
    device["paired_at"] = d.paired_at;
    device["last_seen_at"] = optional_number(d.last_seen_at);
    device["public_key_fingerprint"] = d.public_key_fingerprint;
    device["status"] = status_text(d.status);
    devices.push_back(std::move(device));
  }
  // Starts as null so that "pairing" is written even when no session is open.
  json::value pairing = nullptr;
  if (const auto& p = snapshot.pairing) {
    json::object view;
    view["pairing_id"] = p->pairing_id;
    view["expires_at"] = p->expires_at;
    view["qr_svg"] = p->qr_svg;
    view["mobile_key_id"] = optional_text(p->mobile_key_id);
    pairing = std::move(view);
  }
  json::object out;
  out["enabled"] = snapshot.enabled;
  out["relay_url"] = snapshot.relay_url;
  out["status"] = status_text(snapshot.status);
  out["desktop_id"] = snapshot.desktop_id;
  out["devices"] = std::move(devices);
  out["pairing"] = std::move(pairing);
  return out;
}

// The conversion runs inside the try as well, so a standard exception from to_json is swallowed
// just like one from emit, and the caller never learns that the event was lost.
void emit_snapshot(fw::App& app, const RemoteStateSnapshot& snapshot) {
  try {
    app.emit(kRemoteStateEvent, to_json(snapshot));
  } catch (const std::exception&) {
    // The next event or command result carries the state again.
  }
}

}  // namespace tenvora_remote
