#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"

namespace tenvora_remote_transport {

// A GET of the agent server's URL of these segments under the usual request rules and failure
// texts, except that the body may hold up to `max_bytes` (a larger declared length is refused
// before anything is read).
boost::asio::awaitable<tenvora::Result<boost::json::value>> read_sidecar_json(
    tenvora_remote::SidecarConfig config, std::vector<std::string> segments,
    std::chrono::milliseconds limit, std::size_t max_bytes);

}  // namespace tenvora_remote_transport
