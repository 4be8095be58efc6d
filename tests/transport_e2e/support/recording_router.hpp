#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tenvora_remote_transport/link/route_context.hpp"

namespace transport_e2e {

// What the desktop's router was handed, in order.
struct Routed {
  std::mutex mutex;
  std::vector<std::string> contents;

  std::size_t size() {
    std::lock_guard lock(mutex);
    return contents.size();
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return contents;
  }
};

// A router that keeps the content of each "task.create" in `routed` and refuses anything else.
tenvora_remote_transport::Router recording_router(std::shared_ptr<Routed> routed);

}  // namespace transport_e2e
