#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "test_support.hpp"

namespace protocol_test {

// The phone's side of the envelope, written for tests from the protocol's rules: phone as
// sender or recipient, the desktop's keys first in the link key.
// The knobs break one binding at a time while keeping the signature valid.
struct PhoneSeal {
  std::string session_for_hash;   // empty: the event's own session
  std::string type_for_hash;      // empty: the event's own type
  std::string aad_sender_key_id;  // empty: the phone's key id
  std::string plaintext;          // empty: the encoded event
  std::size_t sealed_size = 0;    // non-zero: truncate or pad the sealed part to this size
  std::optional<crypto::Key32> exchange_key;  // set: the envelope carries and signs this key
  std::uint64_t ack = 0;                      // the frame's acknowledgement of desktop frames
  std::string route;                          // empty: the fixed test route
};

PhoneSeal knob(const std::function<void(PhoneSeal&)>& set);

CiphertextFrame phone_seal(const TestPhone& phone, const IdentityMaterial& desktop,
                           std::uint64_t sequence, const RemoteEvent& event,
                           const PhoneSeal& knobs = {});

// Verifies and decrypts a frame the desktop sealed for this phone on the route.
tenvora::Result<RemoteEvent> phone_open(const TestPhone& phone, const IdentityMaterial& desktop,
                                        const CiphertextFrame& frame,
                                        const std::string& route = route_id());

}  // namespace protocol_test
