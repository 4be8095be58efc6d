#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"

namespace tenvora_remote {
class RemoteCore;
}

// What the session bridge takes from the text guards and the pending-prompt store.
namespace tenvora_remote_transport::bridge_prompts {

std::string prompt_id(std::string_view kind, std::string_view remote_session_id,
                      std::string_view task_id, std::uint64_t counter, std::string_view source);
tenvora::Result<std::string> checked_text(std::string text, std::size_t max_chars,
                                          std::string_view label);
std::string cut_text(std::string_view text, std::size_t max_chars, std::size_t max_bytes);
std::string cut_json(std::string text);
std::string wire_id(std::string_view text, std::string_view fallback);

boost::asio::awaitable<tenvora::Result<void>> store_interaction(
    tenvora_remote::RemoteCore& core, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id, const std::string& id,
    const std::string& kind, std::uint64_t expires_at);

// The fail-safe answer to write for a prompt that expired now, if one did.
boost::asio::awaitable<tenvora::Result<std::optional<std::string>>> take_expired_answer(
    tenvora_remote::RemoteCore& core, const std::string& route_id,
    const std::string& remote_session_id, const std::string& task_id, std::uint64_t now_ms);

}  // namespace tenvora_remote_transport::bridge_prompts
