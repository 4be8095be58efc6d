/*
 * Decides whether a page may run a command and which route answers it. An application command from
 * local content passes without a look at the grant; a plugin command also needs a grant that
 * covers both window and command.
 */
#include "framework/authority.hpp"

namespace fw {

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

AuthorityDecision CommandAuthority::decide(std::string_view command, std::string_view window_label,
                                           bool local) const {
  const bool plugin = command.starts_with("plugin:");
  const Route route = plugin ? Route::Plugin : Route::Application;
  // Nothing is granted to remote content, whatever the window.
  if (!local) return {route, not_allowed_text(command)};
  if (!plugin) return {route, std::nullopt};
  // The pattern is "*" or one exact label: "main*" does not match "main2".
  const bool window_matches = grant_.window_pattern == "*" || grant_.window_pattern == window_label;
  if (window_matches && grant_.commands.contains(command)) return {route, std::nullopt};
  return {route, not_allowed_text(command)};
}

}  // namespace fw
