#pragma once

#include <tenvora/broken_lock.hpp>

namespace tenvora_remote {

using tenvora::BreakableLock;

}  // namespace tenvora_remote
