#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"

// The agent server's inbox of prompts that a desktop conversation waits on.
namespace tenvora_remote_transport {

inline constexpr std::size_t kInboxResolutionMaxBytes = 24'576;

// One pending inbox prompt, its texts already cut for the phone.
struct DesktopPendingInbox {
  struct Approval {
    std::string id;
    std::string tool_name;
    std::string summary;
  };
  struct Directory {
    std::string id;
    std::string reason;
    std::string path;
    bool writable = false;
  };
  struct Question {
    std::string id;
    std::string prompt_json;
  };
  struct Plan {
    std::string id;
    std::string plan;
  };
  std::variant<Approval, Directory, Question, Plan> value;

  const std::string& id() const;
};

// 1 to 128 of A-Z, a-z, 0-9, "-" and "_".
bool valid_inbox_id(std::string_view id);

// The first item of the inbox answer that is a pending prompt of this conversation; none when
// there is none; "invalid local inbox response" when "items" is not an array.
tenvora::Result<std::optional<DesktopPendingInbox>> first_pending_prompt(
    const boost::json::value& answer, std::string_view conversation_id);

// Reads the inbox of one conversation (GET /v1/inbox?session_id=…&state=pending).
boost::asio::awaitable<tenvora::Result<std::optional<DesktopPendingInbox>>> desktop_pending_inbox(
    tenvora_remote::SidecarConfig config, std::string conversation_id,
    std::chrono::milliseconds limit);

// Whether an inbox item takes this answer: at most 24,576 bytes, without a NUL byte.
bool inbox_takes_resolution(std::string_view resolution);

// Answers one inbox item. The empty answer is sent like any other: it is a valid answer, and the
// desktop's own refusal of a question that expired.
boost::asio::awaitable<tenvora::Result<void>> desktop_resolve_inbox(
    tenvora_remote::SidecarConfig config, std::string item_id, std::string resolution,
    std::chrono::milliseconds limit);

}  // namespace tenvora_remote_transport
