#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/persisted_device.hpp"
#include "tenvora_remote_transport/link/link_rules.hpp"

namespace tenvora_remote {
class RemoteCore;
}

namespace tenvora_remote_transport {

// What a route's link looks up in its device record as it decides, at once: no save, no wait.
class LinkRecord {
 public:
  virtual ~LinkRecord() = default;
  // Applies `look` to the device record; an error when the route is gone (or the lock broken).
  virtual tenvora::Result<void> look(
      const std::function<void(const tenvora_remote::PersistedDevice&)>& look) = 0;
  // Releases the first pending frame in memory; on disk with the next save.
  virtual tenvora::Result<void> release(std::uint64_t sequence) = 0;
};

// The record as the remote core holds it.
std::unique_ptr<LinkRecord> core_link_record(std::shared_ptr<tenvora_remote::RemoteCore> core,
                                             std::string route_id);

}  // namespace tenvora_remote_transport
