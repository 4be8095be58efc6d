/*
 * Builds the shell's command table from its own two commands and those for keep-awake, the system
 * and updates. handle_invoke puts this table ahead of the dictation and remote ones, and dispatch
 * takes the first matching name, so an earlier entry wins over a later duplicate.
 */
#include "desktop/shell_commands.hpp"
#include "desktop/commands.hpp"
#include "desktop/tray.hpp"
#include "desktop/update.hpp"

namespace tenvora_desktop {

namespace {

tenvora::Result<fw::Json> get_app_version(const CommandInputs& in) {
  return fw::Json(in.app().context().package.version.text());
}

// The page's words for the entries, one argument each.
constexpr std::pair<std::string_view, std::string TrayLabels::*> kLabelArguments[] = {
    {"open", &TrayLabels::open},
    {"settings", &TrayLabels::settings},
    {"quit", &TrayLabels::quit},
};

// The page names the entries in its own language: it alone matches locales.
tenvora::Result<fw::Json> set_tray_locale(const CommandInputs& in) {
  auto items = in.state<TrayMenuItems>();
  if (!items) return std::move(items).take_error();
  // Labels are gathered here first, so a missing argument returns before the tray is touched and
  // cannot leave it half renamed.
  TrayLabels labels;
  for (const auto& [key, label] : kLabelArguments) {
    auto text = in.arg_string(key);
    if (!text) return std::move(text).take_error();
    // The member pointer picks the field: for "quit" this sets labels.quit.
    labels.*label = std::move(*text);
  }
  if (auto done = relabel_tray(**items, labels); !done) return std::move(done).take_error();
  return fw::Json(nullptr);
}

}  // namespace

std::vector<CommandSpec> shell_commands() {
  std::vector<CommandSpec> all{
      {"get_app_version", Mode::AtOnce, SyncBody(get_app_version)},
      {"set_tray_locale", Mode::AtOnce, SyncBody(set_tray_locale)},
  };
  for (auto* part : {keep_awake_commands, system_commands})
    for (auto& spec : part()) all.push_back(std::move(spec));
  for (auto& spec : update_commands(default_update_hooks())) all.push_back(std::move(spec));
  return all;
}

}  // namespace tenvora_desktop
