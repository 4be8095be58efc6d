#include "tenvora_remote_transport/link/outgoing.hpp"

#include <functional>

#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/link/core_calls.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"
#include "tenvora_remote_transport/link/local_metadata.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;
using tenvora_remote::PersistedDevice;
using tenvora_remote::PersistedRemoteTask;
using DeviceChange =
    std::function<tenvora::Result<void>(PersistedDevice&, std::vector<PersistedRemoteTask>&)>;

namespace {

std::string desktop_key_id(const RemoteCore& core) {
  return tenvora_remote::protocol::key_id(core.identity().identity_public());
}

std::string fingerprint_of(const RemoteCore& core) {
  const auto& config = core.config();
  return local_metadata_fingerprint(config.device_name, config.platform, config.app_version);
}

}  // namespace

namespace {

// Seals and saves the event; the sequence it took.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> persist_numbered(RemoteCore& core,
                                                                        const std::string& route_id,
                                                                        const RemoteEvent& event) {
  tenvora_remote::DeviceChange<std::uint64_t> change =
      [&core, &event](PersistedDevice& device,
                      std::vector<PersistedRemoteTask>&) -> tenvora::Result<std::uint64_t> {
    auto keys = core.route_keys(device);
    const std::uint64_t sequence = device.next_outgoing_sequence;
    auto sealed = seal_and_append(device, *keys, event);
    if (!sealed && sealed.error_kind() == ErrorKind::Other) {
      return fail(ErrorKind::Invalid, sealed.error());
    }
    if (!sealed) return std::move(sealed).take_error();
    return sequence;
  };
  auto update = core.update_device<std::uint64_t>(route_id, std::move(change));
  auto saved = co_await std::move(update);
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> queue_numbered(RemoteCore& core,
                                                                      const std::string& route_id,
                                                                      const RemoteEvent& event,
                                                                      const RouteWake& wake) {
  auto persisting = persist_numbered(core, route_id, event);
  auto saved = co_await std::move(persisting);
  if (!saved) co_return saved;
  auto waking = wake.wake();
  co_await std::move(waking);
  co_return saved;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> persist_outgoing(RemoteCore& core,
                                                               const std::string& route_id,
                                                               const RemoteEvent& event) {
  auto persisting = persist_numbered(core, route_id, event);
  auto saved = co_await std::move(persisting);
  if (!saved) co_return std::move(saved).take_error();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> queue_outgoing(RemoteCore& core,
                                                             const std::string& route_id,
                                                             const RemoteEvent& event,
                                                             const RouteWake& wake) {
  auto queueing = queue_numbered(core, route_id, event, wake);
  auto queued = co_await std::move(queueing);
  if (!queued) co_return std::move(queued).take_error();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_numbered_event(
    RemoteCore& core, const std::string& route_id, const std::string& session_id,
    EventPayload payload, const RouteWake& wake) {
  auto event = desktop_event(core, session_id, std::move(payload));
  if (!event) co_return fail(ErrorKind::Invalid, event.error());
  auto queueing = queue_numbered(core, route_id, *event, wake);
  auto queued = co_await std::move(queueing);
  co_return queued;
}

boost::asio::awaitable<tenvora::Result<void>> send_event(RemoteCore& core,
                                                         const std::string& route_id,
                                                         const std::string& session_id,
                                                         EventPayload payload,
                                                         const RouteWake& wake) {
  auto sending = send_numbered_event(core, route_id, session_id, std::move(payload), wake);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::move(sent).take_error();
  co_return tenvora::Result<void>();
}

namespace {

// Queued once the phone is online and the window has room, tried again meanwhile; with `own`,
// also only once the sender's own frames leave it room. The sequence the event took.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> send_when_possible(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, const EventPayload& payload, const RouteWake& wake,
    OwnFrames* own) {
  for (;;) {
    // Whether the route exists and the sender's own frames fill their share, without a copy.
    auto full = core.read_device(route_id, [own](const PersistedDevice& device) {
      return own != nullptr && own->full(device);
    });
    if (!full) co_return fail(ErrorKind::NotConnected, "Remote route is unavailable");
    const std::uint64_t seen = wake.releases();
    if (!*full && core.is_connected(route_id)) {
      auto sending = send_numbered_event(core, route_id, session_id, payload, wake);
      auto sent = co_await std::move(sending);
      if (sent || sent.error_kind() == ErrorKind::Invalid) co_return sent;
    }
    // A frame leaving the window (the sender's own or any, when it was full) or the phone's
    // return wakes every waiting sender at once; the period only bounds the wait.
    auto pause = wake.next_release(seen, *timing.clock, timing.reliable_retry);
    co_await std::move(pause);
  }
}

}  // namespace

boost::asio::awaitable<tenvora::Result<void>> send_event_reliably(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake) {
  auto sending = send_when_possible(core, timing, route_id, session_id, payload, wake, nullptr);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::move(sent).take_error();
  co_return tenvora::Result<void>();
}

boost::asio::awaitable<tenvora::Result<void>> send_event_paced(
    RemoteCore& core, const TransportTiming& timing, const std::string& route_id,
    const std::string& session_id, EventPayload payload, const RouteWake& wake, OwnFrames& own) {
  auto sending = send_when_possible(core, timing, route_id, session_id, payload, wake, &own);
  auto sent = co_await std::move(sending);
  if (!sent) co_return std::move(sent).take_error();
  own.queued(*sent);
  co_return tenvora::Result<void>();
}

tenvora::Result<RemoteEvent> desktop_event(const RemoteCore& core, const std::string& session_id,
                                           EventPayload payload) {
  return RemoteEvent::create(desktop_key_id(core), session_id, std::move(payload));
}

tenvora::Result<RemoteEvent> metadata_event(const RemoteCore& core) {
  const auto& config = core.config();
  return RemoteEvent::create(desktop_key_id(core), "device",
                             tenvora_remote::protocol::DeviceMetadata{
                                 config.device_name, config.platform, config.app_version});
}

tenvora::Result<RemoteEvent> presence_event(const RemoteCore& core, EventPayload payload) {
  return RemoteEvent::create(desktop_key_id(core), "device", std::move(payload));
}

boost::asio::awaitable<tenvora::Result<void>> queue_local_metadata_if_changed(
    RemoteCore& core, const std::string& route_id, const RouteWake& wake) {
  const std::string fingerprint = fingerprint_of(core);
  auto known = core.read_device(route_id, [&fingerprint](const PersistedDevice& device) {
    return device.last_local_metadata_hash == fingerprint;
  });
  if (!known) co_return std::move(known).take_error();
  if (*known) co_return tenvora::Result<void>();
  auto event = metadata_event(core);
  if (!event) co_return std::move(event).take_error();
  auto persisting = persist_outgoing(core, route_id, *event);
  auto persisted = co_await std::move(persisting);
  if (!persisted) co_return persisted;
  DeviceChange remember = [&fingerprint](
                              PersistedDevice& d,
                              std::vector<PersistedRemoteTask>&) -> tenvora::Result<void> {
    d.last_local_metadata_hash = fingerprint;
    return {};
  };
  auto update = core.update_device(route_id, std::move(remember));
  auto remembered = co_await std::move(update);
  if (!remembered) co_return remembered;
  auto waking = wake.wake();
  co_await std::move(waking);
  co_return tenvora::Result<void>();
}

}  // namespace tenvora_remote_transport
