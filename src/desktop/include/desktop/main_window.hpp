#pragma once

#include <string>
#include <vector>

#include <framework/app.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

inline constexpr const char* kMainWindowLabel = "main";

tenvora::Result<void> create_main_window(fw::App& app, const std::string& init_script);

// Brings the main window forward; errors are ignored.
void show_main(fw::App& app);

// Closing the window only hides it.
bool on_main_window_event(fw::App& app, fw::WindowEvent event);

void on_second_instance(fw::App& app, std::vector<std::string> args, std::string cwd);

}  // namespace tenvora_desktop
