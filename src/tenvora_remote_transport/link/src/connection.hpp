#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "worker.hpp"

namespace tenvora_remote_transport {

// One connected session with the relay, from set-up to leaving.
boost::asio::awaitable<Next> run_connection(Worker& worker,
                                            std::shared_ptr<RelayConnection> connection);

}  // namespace tenvora_remote_transport
