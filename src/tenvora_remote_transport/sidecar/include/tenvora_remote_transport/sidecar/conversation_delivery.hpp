#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"

// The phone's message handed into an existing desktop conversation on the local agent server.
namespace tenvora_remote_transport {

inline constexpr std::size_t kContinuationMaxBytes = 49'152;

inline constexpr const char* kInvalidContinuation = "invalid conversation continuation";
inline constexpr const char* kContinuationFailed = "local conversation continuation failed";
inline constexpr const char* kContinuationRejected = "local conversation continuation was rejected";
inline constexpr const char* kInvalidContinuationResponse =
    "invalid local conversation continuation response";

// "delivery_" and 43 characters, the same for the same route, phone session and task, so a
// message the phone sends again is taken once by the agent server.
std::string scoped_remote_delivery_id(std::string_view route_id, std::string_view session_id,
                                      std::string_view task_id);

// "started" or "steered", read from the agent server's reply to the delivery `delivery_id`.
tenvora::Result<std::string> delivery_mode(const boost::json::value& reply,
                                           std::string_view delivery_id);

// POSTs the content to the conversation's delivery endpoint within `limit`; "started" or
// "steered", or why the agent server did not take it. Bad ids or content are refused before any
// request is made.
boost::asio::awaitable<tenvora::Result<std::string>> desktop_conversation_deliver(
    tenvora_remote::SidecarConfig config, std::string conversation_id, std::string delivery_id,
    std::string content, std::chrono::milliseconds limit);

}  // namespace tenvora_remote_transport
