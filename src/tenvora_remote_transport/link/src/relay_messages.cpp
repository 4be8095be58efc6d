#include "tenvora_remote_transport/link/relay_messages.hpp"

#include <array>
#include <utility>

namespace tenvora_remote_transport {

RelayErrorEffect relay_error_effect(std::string_view code, bool frame_in_flight) {
  if (code == "sequence_replay" && frame_in_flight) return RelayErrorEffect::ReleaseInFlight;
  static constexpr std::array<std::pair<std::string_view, RelayErrorEffect>, 3> kCodes{{
      {"capability_revoked", RelayErrorEffect::ForgetRoute},
      {"route_history_expired", RelayErrorEffect::ForgetRoute},
      {"sequence_gap", RelayErrorEffect::EndWorker},
  }};
  for (const auto& [known, effect] : kCodes) {
    if (code == known) return effect;
  }
  return RelayErrorEffect::Leave;
}

std::string close_trace(std::optional<std::uint16_t> code) {
  return code ? "closed:" + std::to_string(*code) : std::string("closed:none");
}

}  // namespace tenvora_remote_transport
