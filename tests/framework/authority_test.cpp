/*
 * Runs one fixed grant, for window main with two plugin commands, through a table of calls and
 * checks the route and refusal each gets. Application commands need only a local page, while
 * plugin commands need a local page, the granted window and a listed name. The route is set for
 * refused calls too.
 */
#include <gtest/gtest.h>

#include "framework/authority.hpp"

namespace {

fw::CommandAuthority authority() {
  return fw::CommandAuthority(fw::Grant{"main", {"plugin:event|listen", "plugin:window|hide"}});
}

struct Case {
  const char* command;
  const char* window;
  bool local;
  fw::Route route;
  const char* refusal;  // nullptr: allowed
};

// A name the grant does not list still passes when it has no plugin prefix: anything_unknown is
// allowed here, so permission says nothing about whether a command exists.
TEST(CommandAuthority, DecidesByOriginWindowAndGrant) {
  const Case cases[] = {
      {"get_app_version", "main", true, fw::Route::Application, nullptr},
      {"get_app_version", "main", false, fw::Route::Application,
       "Command get_app_version not allowed by ACL"},
      {"anything_unknown", "main", true, fw::Route::Application, nullptr},
      {"plugin:event|listen", "main", true, fw::Route::Plugin, nullptr},
      {"plugin:event|listen", "other", true, fw::Route::Plugin,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:event|listen", "main", false, fw::Route::Plugin,
       "Command plugin:event|listen not allowed by ACL"},
      {"plugin:window|start_dragging", "main", true, fw::Route::Plugin,
       "Command plugin:window|start_dragging not allowed by ACL"},
      {"plugin:window|hide", "main", true, fw::Route::Plugin, nullptr},
  };
  const auto acl = authority();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto decision = acl.decide(c.command, c.window, c.local);
    EXPECT_EQ(decision.route, c.route);
    if (c.refusal) {
      ASSERT_TRUE(decision.refusal.has_value());
      EXPECT_EQ(*decision.refusal, c.refusal);
    } else {
      EXPECT_FALSE(decision.refusal.has_value());
    }
  }
}

TEST(CommandAuthority, NotFoundTextKeepsTheNameAsSent) {
  EXPECT_EQ(fw::not_found_text("get_app_version "), "Command get_app_version  not found");
}

}  // namespace
