#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/autostart.hpp"

namespace {

namespace fs = std::filesystem;

class AutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tenvora-autostart-XXXXXX";
    dir_ = mkdtemp(pattern);
    const char* old = std::getenv("XDG_CONFIG_HOME");
    saved_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir_;
  std::optional<std::string> saved_;
  platform::Autostart autostart_{"org.kalvereth.tenvora", "Tenvora", "/opt/Ten \"vora\"/tenvora"};
};

TEST_F(AutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  EXPECT_EQ(autostart_.entry_path(), dir_ / "autostart" / "org.kalvereth.tenvora.desktop");
  EXPECT_FALSE(*autostart_.is_enabled());
  ASSERT_TRUE(autostart_.enable());
  EXPECT_TRUE(*autostart_.is_enabled());
  EXPECT_EQ(
      read(autostart_.entry_path()),
      "[Desktop Entry]\nType=Application\nName=Tenvora\nExec=\"/opt/Ten \\\"vora\\\"/tenvora\"\n"
      "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(autostart_.enable());  // again: still one entry, no leftovers
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "autostart"), fs::directory_iterator{}), 1);
  ASSERT_TRUE(autostart_.disable());
  EXPECT_FALSE(*autostart_.is_enabled());
  EXPECT_TRUE(autostart_.disable());  // nothing to remove is not an error
}

TEST_F(AutostartTest, AnEntryHiddenByAnotherToolIsOff) {
  fs::create_directories(dir_ / "autostart");
  std::ofstream(autostart_.entry_path()) << "[Desktop Entry]\nHidden=true\n";
  EXPECT_FALSE(*autostart_.is_enabled());
}

TEST_F(AutostartTest, AnUnwritableFolderIsAnError) {
  std::ofstream(dir_ / "autostart") << "a file where the folder should be";
  EXPECT_FALSE(autostart_.enable());
}

}  // namespace
