#pragma once

#include "fixtures.hpp"

namespace protocol_bench {

// The phone's side of seal_event: phone as sender, the desktop's keys still first in the link
// key. Gives the desktop frames to open.
CiphertextFrame seal_as_phone(const IdentityMaterial& phone, const IdentityMaterial& desktop,
                              const std::string& route_id, std::uint64_t sequence,
                              const RemoteEvent& event);

}  // namespace protocol_bench
