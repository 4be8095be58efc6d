#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include <tenvora/build_paths.hpp>
#include "platform/process.hpp"

namespace {

// The real helper, with the system bus pointed at nothing: it must give up at once, not hang
// and leave the shell believing the system is kept awake.
class KeepAwakeHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) saved_ = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tenvora-test-bus", 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
    else
      unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  std::optional<std::string> saved_;
};

TEST_F(KeepAwakeHelperTest, ExitsNonZeroWhenItCannotTakeTheInhibitor) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no bus", {std::to_string(::getpid())}},
      {"another parent", {std::to_string(::getpid() + 1)}},
      {"no parent given", {}},
  };
  for (const auto& c : cases) {
    auto finished = platform::run_to_completion(build_paths::keep_awake_helper(), c.args,
                                                std::chrono::seconds(60));
    ASSERT_TRUE(finished) << c.what;
    EXPECT_NE(finished->exit_status, 0) << c.what;
  }
}

}  // namespace
