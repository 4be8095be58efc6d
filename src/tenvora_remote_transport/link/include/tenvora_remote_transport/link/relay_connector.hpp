#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "tenvora_remote_transport/link/relay_link.hpp"

namespace tenvora_remote_transport {

// The relay over HTTPS and WebSocket, at the connect URL the core was given.
std::shared_ptr<RelayConnector> network_relay_connector(boost::asio::any_io_executor blocking);

}  // namespace tenvora_remote_transport
