#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_sidecar_client/sidecar_config.hpp"
#include "tenvora_sidecar_client/sidecar_request.hpp"

// JSON from the local agent server, through the one request.
namespace tenvora_sidecar_client {

// What each caller reports for each way a JSON request can fail.
struct SidecarTexts {
  std::string_view request_failed;   // nothing answered: refused, time limit, I/O
  std::string_view bad_status;       // a status other than 200
  std::string_view response_failed;  // a declared length over the limit, or the body unread
  std::string_view too_large;        // the body grew past the limit
  std::string_view not_json;         // the body is not strict JSON
};

inline constexpr std::string_view kSidecarClientUnavailable = "local sidecar client unavailable";
inline constexpr SidecarTexts kSidecarTexts{
    "local sidecar request failed", "local sidecar response failed",
    "local sidecar response failed", "local sidecar response is too large",
    "invalid local sidecar response"};

// The call on a fresh client without proxy, within `limit`, then the strict JSON reader.
boost::asio::awaitable<tenvora::Result<boost::json::value>> sidecar_json_call(
    SidecarConfig config, SidecarCall call, std::chrono::milliseconds limit, SidecarTexts texts);

// The call's body as it came, without reading it as JSON.
boost::asio::awaitable<tenvora::Result<std::string>> sidecar_text_call(
    SidecarConfig config, SidecarCall call, std::chrono::milliseconds limit, SidecarTexts texts);

// GET of the URL of these segments, the body as it came, holding up to `max_bytes`.
boost::asio::awaitable<tenvora::Result<std::string>> read_sidecar_text(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit,
    std::size_t max_bytes);

// GET of the URL of these segments, with the client's own failure texts.
boost::asio::awaitable<tenvora::Result<boost::json::value>> local_sidecar_json(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit);

// The same, the body holding up to `max_bytes`.
boost::asio::awaitable<tenvora::Result<boost::json::value>> read_sidecar_json(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit,
    std::size_t max_bytes);

}  // namespace tenvora_sidecar_client
