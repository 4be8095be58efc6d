#pragma once

#include <glib.h>

namespace test_support {

// Holds the default main context so answers are delivered on this thread.
struct MainContextOwner {
  MainContextOwner() { g_main_context_acquire(g_main_context_default()); }
  ~MainContextOwner() { g_main_context_release(g_main_context_default()); }
  template <typename Pred>
  void pump_until(Pred done) {
    while (!done()) g_main_context_iteration(g_main_context_default(), TRUE);
  }
};

}  // namespace test_support
