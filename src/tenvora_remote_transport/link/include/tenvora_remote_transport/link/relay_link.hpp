#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/result.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// One thing read from the relay's WebSocket.
struct RelayMessage {
  enum class Kind { Text, Binary, Ping, Pong, Close, Ended, Error };
  Kind kind = Kind::Ended;
  std::string data;                         // text, ping/pong payload or error text
  std::optional<std::uint16_t> close_code;  // of a close message, when it carries one
};

// An open WebSocket to the relay. One read is outstanding at a time; writes come from one task.
class RelayConnection {
 public:
  virtual ~RelayConnection() = default;
  virtual boost::asio::awaitable<RelayMessage> read() = 0;
  virtual boost::asio::awaitable<tenvora::Result<void>> send_text(std::string text) = 0;
  virtual boost::asio::awaitable<tenvora::Result<void>> send_pong(std::string payload) = 0;
  // Ends the connection at once; a read under way finishes with Ended or Error.
  virtual void close() = 0;
};

// What the worker needs of the relay for one attempt, with the route's capability token.
class RelayConnector {
 public:
  virtual ~RelayConnector() = default;
  // Success when the connection may go ahead; errors of the kinds Revoked and HistoryExpired
  // end the route.
  virtual boost::asio::awaitable<tenvora::Result<void>> route_status(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) = 0;
  virtual boost::asio::awaitable<tenvora::Result<std::unique_ptr<RelayConnection>>> connect(
      const tenvora_remote::RemoteCore& core, const std::string& route_id,
      const std::string& capability) = 0;
};

}  // namespace tenvora_remote_transport
