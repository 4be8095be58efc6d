#pragma once

#include <mutex>

namespace fw::updater {

// Held by an install and by a sweep, so that a sweep at start never takes the folder an install
// is unpacking into.
std::mutex& install_lock();

}  // namespace fw::updater
