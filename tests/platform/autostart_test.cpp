#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <optional>
#include <vector>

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
  EXPECT_EQ(read(autostart_.entry_path()),
            "[Desktop Entry]\nType=Application\nName=Tenvora\nExec=\"/opt/Ten "
            "\\\\\"vora\\\\\"/tenvora\"\n"
            "X-GNOME-Autostart-enabled=true\n");
  ASSERT_TRUE(autostart_.enable());  // again: still one entry, no leftovers
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "autostart"), fs::directory_iterator{}), 1);
  ASSERT_TRUE(autostart_.disable());
  EXPECT_FALSE(*autostart_.is_enabled());
  EXPECT_TRUE(autostart_.disable());  // nothing to remove is not an error
}

// The Exec line read back by the desktop-entry rules, in their order: the string escapes (GLib's
// key-file reader), the field codes (only "%%" is known here), then the quoting (GLib's shell
// reader, whose rules inside double quotes are the entry's). Nothing when a rule is broken.
std::optional<std::vector<std::string>> exec_argv(const fs::path& entry) {
  GKeyFile* file = g_key_file_new();
  gchar* exec = nullptr;
  if (g_key_file_load_from_file(file, entry.c_str(), G_KEY_FILE_NONE, nullptr))
    exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(file);
  if (!exec) return std::nullopt;
  std::string codes_read;
  bool broken = false;
  for (const char* c = exec; *c; ++c) {
    if (*c != '%') {
      codes_read += *c;
    } else if (c[1] == '%') {
      codes_read += '%';
      ++c;
    } else {
      broken = true;
    }
  }
  g_free(exec);
  gchar** argv = nullptr;
  if (broken || !g_shell_parse_argv(codes_read.c_str(), nullptr, &argv, nullptr))
    return std::nullopt;
  std::vector<std::string> out(argv, argv + g_strv_length(argv));
  g_strfreev(argv);
  return out;
}

// The program a session's autostart starts is exactly the one given, whatever its path holds; a
// path GLib's own launcher can take (one without "%": it checks the program before it reads the
// field codes) is started through it as well.
TEST_F(AutostartTest, TheEntryStartsTheProgramWhateverItsPathHolds) {
  const std::string folders[] = {
      "plain",
      "with spaces and \"quotes\" and 'single' ones",
      "100% done %u %f %%",
      "back\\slash \\\\ two \\n not a line feed",
      "$HOME `id` $(id) ; | & < > * ? # ~",
      "line\nfeed and\ttab and\rreturn",
  };
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    const fs::path program = dir_ / folder / "tenvora";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s' \"$0\" > \"$TENVORA_AUTOSTART_MARK\"\n";
    fs::permissions(program, fs::perms::owner_all);
    platform::Autostart autostart("org.kalvereth.tenvora", "Tenvora", program);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(exec_argv(autostart.entry_path()), std::vector<std::string>{program.string()})
        << read(autostart.entry_path());
    if (folder.find('%') != std::string::npos) continue;

    const fs::path mark = dir_ / "started";
    fs::remove(mark);
    setenv("TENVORA_AUTOSTART_MARK", mark.c_str(), 1);
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(autostart.entry_path().c_str());
    ASSERT_NE(entry, nullptr) << read(autostart.entry_path());
    GPid pid = 0;
    GError* error = nullptr;
    const gboolean launched = g_desktop_app_info_launch_uris_as_manager(
        entry, nullptr, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
        +[](GDesktopAppInfo*, GPid started, gpointer out) { *static_cast<GPid*>(out) = started; },
        &pid, &error);
    g_object_unref(entry);
    ASSERT_TRUE(launched) << (error ? error->message : "");
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(read(mark), program.string()) << read(autostart.entry_path());
  }
  unsetenv("TENVORA_AUTOSTART_MARK");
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
