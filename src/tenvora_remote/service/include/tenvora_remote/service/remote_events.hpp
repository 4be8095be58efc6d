#pragma once

#include <memory>

#include "tenvora_remote/service/snapshot.hpp"

namespace fw {
class App;
}

namespace tenvora_remote {

// Where the remote state's changes go: the page's "tenvora-remote-state-changed" event in the
// application, a record in tests. Publishing never blocks and never calls back into remote code.
class RemoteEvents {
 public:
  virtual ~RemoteEvents() = default;
  virtual void state_changed(const RemoteStateSnapshot& snapshot) = 0;
};

// Sends each change to every window of `app`, which must outlive the sink.
std::shared_ptr<RemoteEvents> app_events(fw::App& app);

}  // namespace tenvora_remote
