#include "desktop/shell_commands.hpp"
#include "desktop/commands.hpp"
#include "desktop/tray.hpp"
#include "desktop/update.hpp"

namespace tenvora_desktop {

namespace {

tenvora::Result<fw::Json> get_app_version(const CommandInputs& in) {
  return fw::Json(in.app().context().package.version.text());
}

tenvora::Result<fw::Json> set_tray_locale_command(const CommandInputs& in) {
  auto items = in.state<TrayMenuItems>();
  if (!items) return std::move(items).take_error();
  auto locale = in.arg_string("locale");
  if (!locale) return std::move(locale).take_error();
  if (auto done = set_tray_locale(**items, *locale); !done) return std::move(done).take_error();
  return fw::Json(nullptr);
}

}  // namespace

std::vector<CommandSpec> shell_commands() {
  std::vector<CommandSpec> all{
      {"get_app_version", Mode::AtOnce, SyncBody(get_app_version)},
      {"set_tray_locale", Mode::AtOnce, SyncBody(set_tray_locale_command)},
  };
  for (auto* part : {keep_awake_commands, system_commands})
    for (auto& spec : part()) all.push_back(std::move(spec));
  for (auto& spec : update_commands(default_update_hooks())) all.push_back(std::move(spec));
  return all;
}

}  // namespace tenvora_desktop
