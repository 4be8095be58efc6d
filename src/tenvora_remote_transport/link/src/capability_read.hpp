#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "framework/async/oneshot.hpp"
#include "tenvora/result.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote_transport {

using CapabilityAnswer = tenvora::Result<std::optional<tenvora_remote::CapabilitySecret>>;

// The route's capability, read on the keychain's own threads. Awaiting the read can be
// cancelled (a time limit, the worker's stop) while the keychain call itself cannot: it is left
// to finish, and the next read waits on that same call instead of starting another, so a
// keychain that hangs (a Secret Service waiting on a prompt) holds one keychain thread at most.
class CapabilityRead {
 public:
  boost::asio::awaitable<CapabilityAnswer> next(
      const std::shared_ptr<tenvora_remote::SecretStore>& store, const std::string& route_id,
      const boost::asio::any_io_executor& keychain);

 private:
  std::optional<fw::OneShotReceiver<CapabilityAnswer>> pending_;
};

}  // namespace tenvora_remote_transport
