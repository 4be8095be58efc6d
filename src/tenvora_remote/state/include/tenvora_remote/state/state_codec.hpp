#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {

// Where a device's pending frames are written: inside remote.json, or in the route's own log
// (remote.json then lists none).
enum class FramePlacement { Inline, Apart };

// The file's text: two-space pretty JSON in declared key order, no line break at the end.
std::string encode_state(const PersistedRemoteState& state,
                         FramePlacement frames = FramePlacement::Inline);

// Reads a file's bytes by the strict rules of version 3. Nothing (no usable state) for a
// top value without a usable version or one below 3; the caller then starts afresh.
tenvora::Result<std::optional<PersistedRemoteState>> decode_state(std::string_view text);

}  // namespace tenvora_remote
