#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

// The latest messages of one desktop conversation, for the phone.
namespace tenvora_remote_transport {

inline constexpr std::size_t kSnapshotWindow = 60;

inline constexpr const char* kInvalidConversationId = "invalid conversation id";
inline constexpr const char* kInvalidConversationCursor = "invalid conversation cursor";
inline constexpr const char* kConversationUnavailable = "conversation is unavailable";
inline constexpr const char* kInvalidConversationSnapshot = "invalid local conversation snapshot";
inline constexpr const char* kSnapshotEncodeFailed = "could not encode conversation snapshot";
inline constexpr const char* kSnapshotTooLarge = "conversation snapshot is too large";

// Whether the sessions reply lists the conversation (an object whose "session_id" is its id), and
// if so whether the agent is working on it; "conversation is unavailable" when it is not listed,
// "invalid local conversation list" when the reply holds no "sessions" array.
tenvora::Result<bool> conversation_activity(const boost::json::value& sessions,
                                            std::string_view conversation_id);

// The agent server's sessions reply, once it lists the conversation: a conversation no longer
// listed is gone, whatever its messages would answer.
boost::asio::awaitable<tenvora::Result<boost::json::value>> sessions_listing(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit);

// The page of messages that ends before message `end` (none: the last message), at most 60
// messages back. When their entries are too large together (measured as the event carries them),
// the oldest are dropped until the page fits, and the older cursor then points at the first
// message shown.
tenvora::Result<SnapshotPage> safe_conversation_snapshot_page(const boost::json::value& sessions,
                                                              const boost::json::value& messages,
                                                              std::string_view conversation_id,
                                                              std::optional<std::uint64_t> end);

// Reads the agent server's sessions, then (only for a listed conversation) its messages, and cuts
// the page before the cursor (empty: the latest page). A bad id or cursor is refused before the
// agent server is asked; its failures come back with their own texts.
boost::asio::awaitable<tenvora::Result<SnapshotPage>> desktop_conversation_snapshot_page(
    tenvora_remote::SidecarConfig config, std::string conversation_id, std::string cursor,
    std::chrono::milliseconds limit);

// "conversation is unavailable", of the kind NotFound: the agent server no longer lists it.
tenvora::Error conversation_unavailable();

// True only for the failure that says the agent server no longer lists the conversation; every
// other failure may pass.
bool conversation_is_gone(const tenvora::Result<SnapshotPage>& page);

}  // namespace tenvora_remote_transport
