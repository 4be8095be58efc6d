#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace fw {

// What the framework grants pages: plugin commands by window, application commands only to
// pages served from the application's own scheme.
struct Grant {
  std::string window_pattern;                   // exact label, or "*"
  std::set<std::string, std::less<>> commands;  // "plugin:<namespace>|<command>"
};

enum class Route { Plugin, Application };

struct AuthorityDecision {
  Route route;
  std::optional<std::string> refusal;  // the error text when refused
};

class CommandAuthority {
 public:
  CommandAuthority() = default;
  explicit CommandAuthority(Grant grant) : grant_(std::move(grant)) {}

  // local: the calling page was served from the application's own assets.
  AuthorityDecision decide(std::string_view command, std::string_view window_label,
                           bool local) const;
  const Grant& grant() const { return grant_; }

 private:
  Grant grant_;
};

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace fw
