#include <boost/asio/thread_pool.hpp>

#include "tenvora_remote/service/keychain_calls.hpp"

namespace tenvora_remote {

boost::asio::any_io_executor keychain_executor() {
  // Left undestroyed on purpose: destroying a pool joins its threads.
  static auto* threads = new boost::asio::thread_pool(kKeychainThreads);
  return threads->get_executor();
}

}  // namespace tenvora_remote
