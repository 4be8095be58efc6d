#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote::artifact {

// The route's capability for one publication: read from the keychain (within the core's
// keychain limit) when the first grant needs it, then kept, wiped at the end, for every file
// and attempt of the publication. A read that failed is not tried again before the next
// publication, so a keychain waiting on a prompt costs one limit per publication, not per file.
class PublicationCapability {
 public:
  explicit PublicationCapability(std::string route_id) : route_id_(std::move(route_id)) {}

  // The token, or the read's error ("Remote capability is unavailable" when there is none).
  boost::asio::awaitable<tenvora::Result<std::string_view>> token(RemoteCore& core);

 private:
  std::string route_id_;
  std::optional<tenvora::Result<CapabilitySecret>> read_;
};

}  // namespace tenvora_remote::artifact
