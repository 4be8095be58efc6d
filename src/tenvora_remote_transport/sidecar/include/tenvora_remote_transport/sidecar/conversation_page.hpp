#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// One page of the desktop's conversations, or of one conversation's messages, as the phone sees it.
namespace tenvora_remote_transport {

struct ConversationPage {
  std::string items_json;  // a compact JSON array
  bool has_more = false;
  std::string older_cursor;  // the cursor of the page before this one; empty without one

  bool operator==(const ConversationPage&) const = default;
};

// A page of messages, and whether the agent is working on the conversation.
struct SnapshotPage {
  ConversationPage page;
  bool active = false;

  bool operator==(const SnapshotPage&) const = default;
};

// Replies read for a page may be far larger than the page: a long history is read whole even
// though only its last messages are shown.
inline constexpr std::size_t kConversationReadLimit = 16u << 20;

// The largest messages text that an event for the phone can carry.
inline constexpr std::size_t kSnapshotItemsMaxBytes = 49'152;

// A sessions reply without a "sessions" array: an agent server answering badly, which says
// nothing about whether any one conversation still exists.
inline constexpr const char* kInvalidConversationList = "invalid local conversation list";

// An unsigned 64-bit decimal with at most one leading "+"; none for anything else, the empty text
// and a value past the 64-bit range included.
std::optional<std::uint64_t> parse_page_cursor(std::string_view text);

// 1 to 128 of A-Z, a-z, 0-9, "-" and "_".
bool valid_conversation_id(std::string_view id);

}  // namespace tenvora_remote_transport
