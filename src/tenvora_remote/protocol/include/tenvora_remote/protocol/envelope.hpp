#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/keys.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/route_keys.hpp"

namespace tenvora_remote::protocol {

// Binary layout of the sealed envelope.
inline constexpr std::size_t kEnvelopeHeaderBytes = 132;
inline constexpr std::size_t kMinEnvelopeBytes = 149;
inline constexpr std::size_t kMaxEnvelopeBytes = 261120;

struct OpenedEvent {
  RemoteEvent event;
  std::string sender_exchange_public_key;  // 43 base64url characters
};

// What makes each sealed frame unique: its nonce, message id and sending time.
struct FrameStamp {
  std::array<std::uint8_t, 12> nonce{};
  std::string message_id;
  std::uint64_t sent_at = 0;

  // A random nonce and message id, stamped now.
  static FrameStamp fresh();
};

// Encrypts and signs one outgoing desktop event for a paired phone.
tenvora::Result<CiphertextFrame> seal_event(const IdentityMaterial& identity,
                                            const PersistedDevice& device, std::uint64_t sequence,
                                            std::uint64_t ack, const RemoteEvent& event);
// The same with the route's keys already set up; "Remote route keys do not fit the device" when
// they were built for other keys.
tenvora::Result<CiphertextFrame> seal_event(const RouteKeys& keys, const PersistedDevice& device,
                                            std::uint64_t sequence, std::uint64_t ack,
                                            const RemoteEvent& event);
tenvora::Result<CiphertextFrame> seal_event(const RouteKeys& keys, const PersistedDevice& device,
                                            std::uint64_t sequence, std::uint64_t ack,
                                            const RemoteEvent& event, const FrameStamp& stamp);

// Verifies, decrypts and binds one frame received from that phone. Errors of kind Unauthentic
// mean the frame is not shown to be the phone's; Refused, an authentic event the desktop refuses.
tenvora::Result<OpenedEvent> open_event(const IdentityMaterial& identity,
                                        const PersistedDevice& device,
                                        const CiphertextFrame& frame);
tenvora::Result<OpenedEvent> open_event(const RouteKeys& keys, const PersistedDevice& device,
                                        const CiphertextFrame& frame);

std::string aad(std::string_view route_id, std::string_view sender_key_id,
                std::string_view recipient_key_id, std::string_view sender_identity_public_key,
                std::string_view recipient_identity_public_key, const Hash16& session,
                const Hash16& type, std::uint64_t sequence);

std::string signature_input(std::string_view route_id, std::string_view sender_identity_public_key,
                            std::string_view recipient_identity_public_key, std::uint64_t sequence,
                            std::string_view nonce, std::string_view sender_exchange_public_key,
                            const Hash16& session, const Hash16& type,
                            std::span<const std::uint8_t> sealed_event);

}  // namespace tenvora_remote::protocol
