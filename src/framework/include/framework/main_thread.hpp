#pragma once

#include <functional>

namespace fw {

// Runs the function on the GTK main thread (at once when already there).
void run_on_main(std::function<void()> fn);
bool on_main_thread();

}  // namespace fw
