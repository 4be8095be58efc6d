#pragma once

#include <string>
#include <vector>

#include <framework/app.hpp>
#include <tenvora/result.hpp>

namespace tenvora_desktop {

inline constexpr const char* kMainWindowLabel = "main";
// The page of the asset table the window shows once its page keeps ending.
inline constexpr const char* kPageEndedPage = "page-ended.html";

tenvora::Result<void> create_main_window(fw::App& app, const std::string& init_script);

// Brings the main window forward; errors are ignored.
void show_main(fw::App& app);

// Closing the window only hides it.
bool on_main_window_event(fw::App& app, fw::WindowEvent event);

void on_second_instance(fw::App& app, std::vector<std::string> args, std::string cwd);

// Addresses the window will not show go where open_external_url sends them, with its checks.
fw::OutsideLinks outside_links();

// Restarts of the page after its web process ended: 3 in 60 s, 1 s apart, then the error page.
// Test builds take the period from TENVORA_TEST_PAGE_RESTART_PERIOD_MS.
fw::PageRecovery page_recovery();

// The line on standard error for a web process that ended by itself.
std::string page_end_line(const fw::PageEnd& end);

// A recording must not outlive the page that showed it; the line says what happened.
void on_page_ended(fw::App& app, const fw::PageEnd& end);

}  // namespace tenvora_desktop
