#pragma once

#include <cstddef>
#include <string>

#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"

namespace protocol_bench {

using namespace tenvora_remote;
using namespace tenvora_remote::protocol;

// The event sizes measured: the text of each event is exactly this many bytes.
inline constexpr std::size_t kSmallEvent = 1024;
inline constexpr std::size_t kLargeEvent = 65536;

IdentityMaterial desktop_identity();
IdentityMaterial phone_identity();
// The paired phone as the desktop stores it, exchange key known.
PersistedDevice paired_phone();

// A desktop "message.completed" and a phone "task.create" whose JSON texts are `bytes` long.
RemoteEvent desktop_event(std::size_t bytes);
RemoteEvent phone_event(std::size_t bytes);

}  // namespace protocol_bench
