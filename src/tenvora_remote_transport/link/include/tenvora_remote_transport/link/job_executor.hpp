#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/strand.hpp>

namespace tenvora_remote_transport {

// The runtime under the worker's strand, so a job gets a strand of its own instead of sharing
// the worker's.
inline boost::asio::any_io_executor runtime_of(const boost::asio::any_io_executor& executor) {
  using Strand = boost::asio::strand<boost::asio::any_io_executor>;
  if (const auto* strand = executor.target<Strand>()) return strand->get_inner_executor();
  return executor;
}

}  // namespace tenvora_remote_transport
