/*
 * Decides what the relay's messages mean for the link, without state of its own: which effect an
 * error code has, and which messages prove that the relay still answers the desktop.
 */
#include "tenvora_remote_transport/link/relay_messages.hpp"

#include "tenvora_remote/protocol/relay_frame.hpp"

#include <array>
#include <utility>

namespace tenvora_remote_transport {

// ReleaseInFlight is returned only with a frame in flight, because RouteLink then reads that
// frame's sequence. Without one, "sequence_replay" is not in the table and ends as Leave, like an
// unknown code.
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

bool answers_desktop(const RelayMessage& message) {
  if (message.kind == RelayMessage::Kind::Pong) return true;
  if (message.kind != RelayMessage::Kind::Text) return false;
  if (message.data == kHeartbeatPong) return true;
  // The relay's answers are small; the phone's frames are not read here.
  constexpr std::size_t kLargestAnswer = 512;
  // Checked before decoding, so a large frame costs no parse here.
  if (message.data.size() > kLargestAnswer) return false;
  auto frame = tenvora_remote::protocol::RelayFrame::decode(message.data);
  if (!frame) return false;
  using tenvora_remote::protocol::RelayFrame;
  return std::holds_alternative<RelayFrame::Accepted>(frame->value) ||
         std::holds_alternative<RelayFrame::Error>(frame->value);
}

std::string close_trace(std::optional<std::uint16_t> code) {
  return code ? "closed:" + std::to_string(*code) : std::string("closed:none");
}

}  // namespace tenvora_remote_transport
