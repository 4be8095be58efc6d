#pragma once

#include <cstdint>
#include <string>

#include "tenvora_remote/protocol/event_payload.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"

namespace tenvora_remote_transport {

// The "conversation.snapshot" the phone gets for a page of a desktop conversation.
tenvora_remote::protocol::ConversationSnapshot snapshot_event(SnapshotPage page,
                                                              std::string request_id,
                                                              std::string conversation_id,
                                                              std::uint64_t revision,
                                                              std::string requested_cursor = {});

}  // namespace tenvora_remote_transport
