/*
 * Represents a relay frame as one of five kinds and declares its conversion from and to text.
 * Event traffic travels in the Ciphertext kind, whose body is filled by sealing and checked again
 * before opening.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "tenvora/result.hpp"
#include "tenvora_remote/base64url.hpp"

namespace tenvora_remote::protocol {

inline constexpr std::size_t kMaxRelayFrameBytes = 262144;

// Body of a "relay.ciphertext" frame.
struct CiphertextFrame {
  std::string message_id;
  // Sealing accepts 1 to 2^53 - 1 here. The value is also signed and authenticated with the event,
  // so changing it afterwards makes opening fail.
  std::uint64_t sequence = 0;
  // Unlike the sequence, this may be 0 when sealing.
  std::uint64_t ack = 0;
  std::uint64_t sent_at = 0;
  std::string nonce;
  // Base64url text of the whole envelope: the header first, then the sealed event.
  std::string ciphertext;

  bool operator==(const CiphertextFrame&) const = default;
};

struct RelayFrame {
  struct Ciphertext {
    CiphertextFrame frame;
    bool operator==(const Ciphertext&) const = default;
  };
  struct Ack {
    std::uint64_t ack = 0;
    bool operator==(const Ack&) const = default;
  };
  struct Presence {
    std::string role;
    bool online = false;
    std::uint64_t at = 0;
    bool operator==(const Presence&) const = default;
  };
  struct Accepted {
    std::uint64_t sequence = 0;
    bool operator==(const Accepted&) const = default;
  };
  struct Error {
    std::string code;
    bool operator==(const Error&) const = default;
  };

  // Default construction selects Ciphertext with empty texts and zero numbers.
  std::variant<Ciphertext, Ack, Presence, Accepted, Error> value;

  static tenvora::Result<RelayFrame> decode(std::string_view text);
  static tenvora::Result<std::string> encode(const RelayFrame& frame);

  bool operator==(const RelayFrame&) const = default;
};

tenvora::Result<void> validate_ciphertext_frame(const CiphertextFrame& frame);
// The same checks, handing back the decoded ciphertext for a caller that needs its bytes.
tenvora::Result<Bytes> checked_ciphertext(const CiphertextFrame& frame);

}  // namespace tenvora_remote::protocol
