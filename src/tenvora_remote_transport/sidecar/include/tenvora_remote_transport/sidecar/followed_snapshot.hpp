#pragma once

#include <array>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"

// The latest page of a conversation as a follower reads it again and again.
namespace tenvora_remote_transport {

// What a follower keeps of the conversation's last messages reply: the digest of its bytes and the
// window of messages built from it.
class MessagesMemo {
 public:
  // The window of this reply: built only when its bytes differ from the last reply's.
  tenvora::Result<std::shared_ptr<const boost::json::value>> window(std::string_view body);
  // How many replies were read as JSON so far.
  std::size_t parses() const { return parses_; }

 private:
  std::array<std::uint8_t, 32> digest_{};
  std::shared_ptr<const boost::json::value> window_;
  std::size_t parses_ = 0;
};

// The latest page from the sessions reply and the messages reply's bytes, through the memo.
tenvora::Result<SnapshotPage> remembered_snapshot_page(MessagesMemo& memo,
                                                       const boost::json::value& sessions,
                                                       std::string_view messages_body,
                                                       std::string_view conversation_id);

// Reads the agent server's sessions, then (only for a listed conversation) its messages, and cuts
// the latest page as `desktop_conversation_snapshot_page` does, through the memo.
boost::asio::awaitable<tenvora::Result<SnapshotPage>> followed_snapshot_page(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit, std::shared_ptr<MessagesMemo> memo);

}  // namespace tenvora_remote_transport
