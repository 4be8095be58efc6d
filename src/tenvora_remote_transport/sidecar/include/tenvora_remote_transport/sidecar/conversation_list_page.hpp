#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

// The desktop's conversations, in pages of 30, for the phone's list.
namespace tenvora_remote_transport {

inline constexpr std::size_t kConversationListPageSize = 30;
inline constexpr std::size_t kConversationTitleMaxChars = 240;
inline constexpr std::size_t kConversationTitleMaxEscapedBytes = 512;

inline constexpr const char* kInvalidListCursor = "invalid conversation list cursor";
inline constexpr const char* kListEncodeFailed = "could not encode conversation list";

// {"active","conversation_id","title","updated_at"} of one listed session; none for an element
// that is not an object or has no usable "session_id".
std::optional<boost::json::object> conversation_list_entry(const boost::json::value& session);

// The page of the sessions reply that starts at `offset`, in the agent server's order.
tenvora::Result<ConversationPage> safe_conversation_list_page(const boost::json::value& list,
                                                              std::uint64_t offset);

// Reads the agent server's sessions and cuts the page that the cursor names (empty: the first).
// A bad cursor is refused before the agent server is asked; the agent server's failures come back
// with their own texts.
boost::asio::awaitable<tenvora::Result<ConversationPage>> desktop_conversation_list_page(
    tenvora_remote::SidecarConfig config, std::string cursor, std::chrono::milliseconds limit);

}  // namespace tenvora_remote_transport
