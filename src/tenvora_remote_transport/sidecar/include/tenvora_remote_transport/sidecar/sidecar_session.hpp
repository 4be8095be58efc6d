#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "framework/async/clock.hpp"
#include "framework/net/websocket.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/service/sidecar_config.hpp"

namespace tenvora_remote_transport {

// One open session socket of the agent server. Cancelling a receive loses nothing.
class SidecarSession {
 public:
  virtual ~SidecarSession() = default;
  // The next message; Closed once the socket has ended, TooLarge for an oversize message.
  virtual boost::asio::awaitable<tenvora::Result<fw::net::WsEvent>> receive() = 0;
  virtual boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) = 0;
};

// Opens the session socket of a local session, or fails with the text the task ends with.
using SidecarOpener =
    std::function<boost::asio::awaitable<tenvora::Result<std::unique_ptr<SidecarSession>>>(
        const tenvora_remote::SidecarConfig& config, const std::string& local_session_id)>;

// The socket's address: the base, "/ws/session/", the session and "?agent=fennim";
// "invalid local sidecar URL" when no upgrade request can be made of it.
tenvora::Result<std::string> sidecar_session_url(const std::string& base,
                                                 const std::string& local_session_id);

// "quillomast, " and the token; "invalid local sidecar token" for a control byte other than tab.
tenvora::Result<std::string> sidecar_subprotocol(const std::string& token);

// The upgrade request's options: the subprotocol header and 16 MiB limits.
fw::net::WebSocketOptions sidecar_socket_options(std::string subprotocol,
                                                 std::chrono::milliseconds open_limit);

// Opens the real socket: connect and upgrade within `open_limit` on `clock`, else "local sidecar
// unavailable".
SidecarOpener websocket_opener(std::shared_ptr<fw::Clock> clock,
                               std::chrono::milliseconds open_limit);

}  // namespace tenvora_remote_transport
