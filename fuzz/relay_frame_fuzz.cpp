// Relay frames as the relay sends them over the WebSocket: every text message is decoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/check.hpp"
#include "support/protocol_errors.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"

using tenvora_remote::protocol::RelayFrame;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = RelayFrame::decode(text);
  if (!decoded) {
    FUZZ_CHECK(fuzz::relay_frame_errors().knows(decoded.error()), decoded.error());
    return 0;
  }
  const RelayFrame& frame = *decoded;
  auto encoded = RelayFrame::encode(frame);
  const bool desktop_sends = std::holds_alternative<RelayFrame::Ciphertext>(frame.value) ||
                             std::holds_alternative<RelayFrame::Ack>(frame.value);
  if (!desktop_sends) {
    FUZZ_CHECK(!encoded && encoded.error() == "server-only Relay frame", text);
    return 0;
  }
  // Whatever decodes re-encodes: the compact text is never longer than the text it came from.
  FUZZ_CHECK(encoded.ok(), encoded.ok() ? std::string() : encoded.error());
  FUZZ_CHECK(encoded->size() <= text.size(), *encoded);
  auto again = RelayFrame::decode(*encoded);
  FUZZ_CHECK(again.ok() && *again == frame, *encoded);
  // The compact text is the one text of that frame: it encodes to itself.
  auto twice = RelayFrame::encode(*again);
  FUZZ_CHECK(twice.ok() && *twice == *encoded, *encoded);
  return 0;
}
