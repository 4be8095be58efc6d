#pragma once

#include <chrono>
#include <thread>

namespace test_support {

// Polls `done`, which another thread or process brings about, until it holds; false once `limit`
// has passed, so a broken test fails instead of hanging. A wait for a condition, never for a
// duration under test.
template <typename Pred>
bool eventually(Pred done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
