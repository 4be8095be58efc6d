/*
 * Reads a conversation's session listing and then its messages from the sidecar, and combines both
 * into one snapshot page. A memo holds the last parsed message window with the SHA-256 of the body
 * it came from, so an unchanged body is not parsed again. The saving only happens when the caller
 * passes the same memo to successive calls.
 */
#include "tenvora_remote_transport/sidecar/followed_snapshot.hpp"

#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote_transport/sidecar/conversation_snapshot_page.hpp"
#include "tenvora_remote_transport/sidecar/message_window.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::read_sidecar_text;

// The window is handed out with shared ownership, so a caller's copy stays valid after a different
// body replaces it here.
tenvora::Result<std::shared_ptr<const boost::json::value>> MessagesMemo::window(
    std::string_view body) {
  const auto digest = tenvora_remote::crypto::sha256(body);
  if (window_ && digest == digest_) return window_;
  ++parses_;
  // A reply that could not be read is read again next time.
  window_.reset();
  // Passing no end asks for the last kSnapshotWindow messages of the body.
  auto built = message_window(body, std::nullopt, kSnapshotWindow);
  if (!built) return std::move(built).take_error();
  // Stored only after a successful build, so digest and window belong to the same body.
  digest_ = digest;
  window_ = std::make_shared<const boost::json::value>(std::move(*built));
  return window_;
}

tenvora::Result<SnapshotPage> remembered_snapshot_page(MessagesMemo& memo,
                                                       const boost::json::value& sessions,
                                                       std::string_view messages_body,
                                                       std::string_view conversation_id) {
  auto window = memo.window(messages_body);
  if (!window) return std::move(window).take_error();
  return safe_conversation_snapshot_page(sessions, **window, conversation_id, std::nullopt);
}

boost::asio::awaitable<tenvora::Result<SnapshotPage>> followed_snapshot_page(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit, std::shared_ptr<MessagesMemo> memo) {
  // Checked before any request is made, since the id becomes a segment of the request path below.
  if (!valid_conversation_id(conversation_id)) co_return tenvora::fail(kInvalidConversationId);
  auto listing = sessions_listing(config, conversation_id, limit);
  auto sessions = co_await std::move(listing);
  if (!sessions) co_return std::move(sessions).take_error();

  std::vector<std::string> messages_path{"v1", "sessions", conversation_id, "messages"};
  auto reading =
      read_sidecar_text(std::move(config), std::move(messages_path), limit, kConversationReadLimit);
  auto messages = co_await std::move(reading);
  if (!messages) co_return std::move(messages).take_error();
  co_return remembered_snapshot_page(*memo, sessions.value(), *messages, conversation_id);
}

}  // namespace tenvora_remote_transport
