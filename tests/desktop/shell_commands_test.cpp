/*
 * Sends shell commands by name through handle_invoke, then checks both the JSON answer and the
 * effect: links opened, the autostart entry, the window drag, the exit code and the folder
 * pickers. send returns the Answer at once, perhaps still empty; call also runs the main context
 * until the answer is there. The picker tests use send, because they must answer the picker
 * themselves before a reply can come. PATH and XDG_CONFIG_HOME point into a temporary folder, so
 * the tests open no real browser and change no real login entry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <future>
#include <map>

#include "desktop/commands.hpp"
#include "desktop/keep_awake.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"

namespace {

using namespace tenvora_desktop;
using test_support::Answer;
using test_support::EnvOverride;
using test_support::eventually;
using test_support::lines_of;
using test_support::TempDir;
using test_support::write_script;

// The answer for text that parses as a URL but may not be opened: a scheme other than https or
// mailto, a mailto link with no address before its fields, or one with a line break in an address
// or subject.
constexpr const char* kRefused = "only secure web and email links can be opened";
constexpr const char* kInvalid = "invalid external URL";

// The real command table against an application without a toolkit. PATH leads to a stand-in
// xdg-open that records its arguments, one per line after their count.
class ShellCommandsTest : public ::testing::Test {
 protected:
  ShellCommandsTest() {
    // The count in front of the arguments shows that a link arrived whole: one split at a space
    // would record 2 instead of 1.
    write_script(dir_.path / "xdg-open",
                 "printf '%s\\n' \"$#\" \"$@\" >> '" + opened_.string() + "'\n");
  }

  // args must be valid JSON, or parse throws. The test and the reply share the Answer, so a
  // command that finishes later still has somewhere to write.
  std::shared_ptr<Answer> send(const std::string& name, const char* args = "{}") {
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall call{name, boost::json::parse(args), "main", fw::Reply(answer)};
    EXPECT_TRUE(handle_invoke(app_, call)) << name;
    return answer;
  }

  // Tasks answer after send has returned, so the main context has to run until the value arrives.
  // The pair holds whether the command succeeded, and then its value or its error text.
  std::pair<bool, fw::Json> call(const std::string& name, const char* args = "{}") {
    auto answer = send(name, args);
    main_.pump_until([&] { return answer->value.has_value(); });
    return *answer->value;
  }

  std::vector<std::string> opened() const { return lines_of(opened_); }

  // The order of the members matters. dir_ comes first because opened_, path_ and config_ are
  // built from its path, and since destruction runs backwards, the environment is put back before
  // the folder goes.
  TempDir dir_;
  std::filesystem::path opened_ = dir_.path / "opened";
  EnvOverride path_{"PATH", dir_.path.string() + ":/usr/bin:/bin"};
  EnvOverride config_{"XDG_CONFIG_HOME", (dir_.path / "config").string()};
  test_support::MainContextOwner main_;
  test_support::FakeApp app_;
};

TEST_F(ShellCommandsTest, TheTableHasEveryShellCommandInItsMode) {
  // Comparing whole maps catches a missing command, an added one and one that moved to the other
  // mode.
  const std::map<std::string_view, Mode> expected{
      {"get_app_version", Mode::AtOnce},
      {"get_autostart", Mode::AtOnce},
      {"set_autostart", Mode::AtOnce},
      {"get_keep_awake", Mode::AtOnce},
      {"set_keep_awake", Mode::AtOnce},
      {"set_tray_locale", Mode::AtOnce},
      {"open_external_url", Mode::AtOnce},
      {"start_window_drag", Mode::AtOnce},
      {"pick_folder", Mode::Task},
      {"check_for_update", Mode::Task},
      {"download_update", Mode::Task},
      {"install_update", Mode::Task},
      {"clear_pending_update", Mode::AtOnce},
      {"quit_app", Mode::AtOnce},
  };
  std::map<std::string_view, Mode> actual;
  for (const auto& spec : shell_commands()) actual.emplace(spec.name, spec.mode);
  EXPECT_EQ(actual, expected);
}

// A link reaches the opener as checked, never as the page sent it: an https link parsed and
// written again; a mailto link rebuilt from its addresses and its to, cc, bcc, subject and body
// fields, encoded again, and nothing else.
TEST_F(ShellCommandsTest, ExternalLinksAreCheckedAndOpenedAsChecked) {
  struct Case {
    const char* url;
    const char* error;   // nullptr: opened
    const char* opened;  // what the opener receives; nullptr: the text as sent
  };
  // The cases that open also show the rewriting. Outer spaces go, tabs and line breaks inside an
  // https link are dropped, its host becomes lower case while the path keeps its case, and ü
  // becomes %C3%BC. In a mailto link CC becomes cc, a plus sign becomes %2B, a field without a
  // value gets an equals sign, and the fragment goes. %0D%0A is kept in a body, where it is a line
  // break, but refused in an address, where it could begin a new header.
  const Case cases[] = {
      {"two words", kInvalid, nullptr},
      {"", kInvalid, nullptr},
      {"https://", kInvalid, nullptr},
      {"http:///path", kInvalid, nullptr},
      {"https://exa mple.com/", kInvalid, nullptr},
      {"http://example.com/", kRefused, nullptr},
      {"file:///etc/passwd", kRefused, nullptr},
      {"javascript:alert(1)", kRefused, nullptr},
      {"tenvora://localhost/index.html", kRefused, nullptr},
      {"ftp://example.com/x", kRefused, nullptr},
      {"mailto:", kRefused, nullptr},
      {"mailto:?to=a@b.example", kRefused, nullptr},
      {"mailto:a@b.example%0D%0ABcc:x@y.example", kRefused, nullptr},
      {"mailto:a@b.example?subject=Hi%0ABcc:%20x@y.example", kRefused, nullptr},
      {"https://example.com/docs?a=1#top", nullptr, nullptr},
      {"HTTPS://Example.COM/X", nullptr, "https://example.com/X"},
      {" https://example.com/ü?q=a b#top", nullptr, "https://example.com/%C3%BC?q=a%20b#top"},
      {"https://exa\tmple.com/a\nb\r c\n", nullptr, "https://example.com/ab%20c"},
      {"https://example.com/$(id)`x`'\"<>|;\x01"
       "z",
       nullptr, "https://example.com/$(id)%60x%60'%22%3C%3E%7C;%01z"},
      {"mailto:a@b.example", nullptr, nullptr},
      {" MAILTO:Ada@B.example#top", nullptr, "mailto:Ada@B.example"},
      {"mailto:a@b.example?subject=Hi%20there&attach=/etc/passwd&body=Line%0D%0Atwo", nullptr,
       "mailto:a@b.example?subject=Hi%20there&body=Line%0D%0Atwo"},
      {"mailto:a@b.example?Attachment=%2Fhome%2Fada%2F.ssh%2Fid_rsa&CC=c@d.example", nullptr,
       "mailto:a@b.example?cc=c@d.example"},
      {"mailto:a@b.example,c@d.example?to=e@f.example&bcc=g@h.example&in-reply-to=%3Cx%3E", nullptr,
       "mailto:a@b.example,c@d.example?to=e@f.example&bcc=g@h.example"},
      {"mailto:a%20b@c.example?subject=caf%C3%A9 ü+1&body", nullptr,
       "mailto:a%20b@c.example?subject=caf%C3%A9%20%C3%BC%2B1&body="},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    // serialize does the JSON escaping, so quotes, tabs and control characters reach the command
    // exactly as the case lists them.
    const std::string args = boost::json::serialize(boost::json::object{{"url", c.url}});
    auto [ok, value] = call("open_external_url", args.c_str());
    if (c.error) {
      EXPECT_FALSE(ok) << c.url;
      EXPECT_EQ(value, fw::Json(c.error)) << c.url;
      // A refused link adds nothing to expected, so a record of it in the opener's file would make
      // the final comparison fail.
      continue;
    }
    EXPECT_TRUE(ok) << c.url << ": " << value;
    EXPECT_TRUE(value.is_null());
    // Each opened link adds two lines, the argument count 1 and the link, which is the layout the
    // script writes.
    expected.insert(expected.end(), {"1", c.opened ? c.opened : c.url});
    // The opener runs as a separate process. Waiting for its record here keeps the lines in the
    // order of the cases.
    EXPECT_TRUE(eventually([&] { return opened().size() >= expected.size(); })) << c.url;
  }
  // Only the allowed links reached the opener, each as its one argument.
  EXPECT_EQ(opened(), expected);
}

TEST_F(ShellCommandsTest, AMissingOpenerGivesTheSystemsText) {
  // Removing the script is not enough, as the system may have its own xdg-open. PATH is therefore
  // narrowed to the test's folder, and the fixture's wider PATH comes back when this override
  // ends.
  std::filesystem::remove(dir_.path / "xdg-open");
  EnvOverride path("PATH", dir_.path.string());
  auto [ok, value] = call("open_external_url", R"({"url":"https://example.com/"})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, fw::Json("No such file or directory (os error 2)"));
}

TEST_F(ShellCommandsTest, LinkArgumentMustBeAString) {
  // The type is checked before the text is looked at as a link, so the error names the argument
  // and the type found, and the opener is not started.
  auto [ok, value] = call("open_external_url", R"({"url":7})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, fw::Json("invalid args `url` for command `open_external_url`: invalid type: "
                            "integer `7`, expected a string"));
  EXPECT_TRUE(opened().empty());
}

TEST_F(ShellCommandsTest, LaunchAtLoginAnswersTheStateReadAfterwards) {
  // The file name is the application's identifier with .desktop added, in the autostart folder
  // under the XDG_CONFIG_HOME that the fixture sets.
  const auto entry = dir_.path / "config" / "autostart" / "org.kalvereth.tenvora.desktop";
  EXPECT_EQ(call("get_autostart"), std::make_pair(true, fw::Json(false)));
  EXPECT_EQ(call("set_autostart", R"({"enabled":true})"), std::make_pair(true, fw::Json(true)));
  EXPECT_TRUE(std::filesystem::exists(entry));
  EXPECT_EQ(call("get_autostart"), std::make_pair(true, fw::Json(true)));
  EXPECT_EQ(call("set_autostart", R"({"enabled":false})"), std::make_pair(true, fw::Json(false)));
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_EQ(call("get_autostart"), std::make_pair(true, fw::Json(false)));

  // A switch-on that cannot write the entry answers the state that holds: off.
  std::filesystem::remove_all(dir_.path / "config" / "autostart");
  // A plain file where the folder belongs makes writing the entry fail even for root, whom a
  // change of permissions would not stop.
  test_support::write_file(dir_.path / "config" / "autostart", "not a folder");
  // The command still succeeds here: the failed write shows only in the answered state. An
  // argument of the wrong type, such as the string below, is an error instead.
  EXPECT_EQ(call("set_autostart", R"({"enabled":true})"), std::make_pair(true, fw::Json(false)));
  auto [ok, value] = call("set_autostart", R"({"enabled":"true"})");
  EXPECT_FALSE(ok);
}

TEST_F(ShellCommandsTest, KeepAwakeCommandsReadTheirState) {
  EnvOverride state("FENNIMOR_STATE_DIR", (dir_.path / "state").string());
  // The helper's path names a file that does not exist, so keeping awake cannot begin and
  // set_keep_awake answers false although true was asked for.
  EnvOverride helper("TENVORA_TEST_KEEP_AWAKE_BIN", (dir_.path / "none").string());
  // The commands take KeepAwake from the application's state, so it has to be there before the
  // first call.
  app_.state().manage(std::make_shared<KeepAwake>());
  // get_keep_awake reads no arguments, so even an array in place of the usual object is accepted.
  EXPECT_EQ(call("get_keep_awake", "[1]"), std::make_pair(true, fw::Json(false)));
  EXPECT_EQ(call("set_keep_awake", R"({"enabled":true})"), std::make_pair(true, fw::Json(false)));
  auto [ok, value] = call("set_keep_awake", R"({"enabled":1})");
  EXPECT_FALSE(ok);
  EXPECT_EQ(value, fw::Json("invalid args `enabled` for command `set_keep_awake`: invalid type: "
                            "integer `1`, expected a boolean"));
}

TEST_F(ShellCommandsTest, WindowDragAnswersWhetherTheMoveStarted) {
  // Having no main window is not an error: the answer is false. With a window the answer follows
  // what the window reports, which is false until drag_accepted is set.
  EXPECT_EQ(call("start_window_drag"), std::make_pair(true, fw::Json(false)));
  app_.main_window = std::make_unique<test_support::FakeWindow>();
  EXPECT_EQ(call("start_window_drag"), std::make_pair(true, fw::Json(false)));
  app_.main_window->drag_accepted = true;
  EXPECT_EQ(call("start_window_drag"), std::make_pair(true, fw::Json(true)));
}

TEST_F(ShellCommandsTest, QuitTakesTheExitRoad) {
  EXPECT_FALSE(app_.exit_code.has_value());
  auto [ok, value] = call("quit_app");
  EXPECT_TRUE(ok);
  EXPECT_TRUE(value.is_null());
  // FakeApp records the exit code instead of ending the process, so the reply can still be
  // checked.
  EXPECT_EQ(app_.exit_code, 0);
}

TEST_F(ShellCommandsTest, FolderPickerAnswersAPathOrNull) {
  using Picker = std::function<void(std::optional<std::string>)>;
  struct Case {
    // What the user does with the open picker: choose a path, cancel with nullopt, or let it go
    // without calling it.
    std::function<void(Picker&)> user;
    fw::Json answer;
  };
  const Case cases[] = {
      {[](Picker& p) { p("/home/me/Projects"); }, fw::Json("/home/me/Projects")},
      {[](Picker& p) { p(std::nullopt); }, fw::Json(nullptr)},
      {[](Picker& p) { p = nullptr; }, fw::Json(nullptr)},  // dropped without an answer
  };
  for (const auto& c : cases) {
    auto answer = send("pick_folder");
    // pick_folder runs as a task, so its picker opens some time after send has returned.
    ASSERT_TRUE(eventually([&] { return app_.open_pickers() == 1; }));
    // The callback is moved out and the list cleared, so assigning nullptr to picker destroys the
    // callback itself, and the command must still answer null. Clearing also lets the next round
    // wait for a count of exactly 1.
    Picker picker = std::move(app_.pickers.front());
    app_.pickers.clear();
    c.user(picker);
    main_.pump_until([&] { return answer->value.has_value(); });
    EXPECT_EQ(*answer->value, std::make_pair(true, c.answer));
  }
}

TEST_F(ShellCommandsTest, OpenPickersDoNotHoldTheRuntime) {
  // More pickers than the runtime has threads.
  std::vector<std::shared_ptr<Answer>> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(send("pick_folder"));
  // Reaching four shows that a waiting picker gives its thread back; if each kept one, the later
  // calls could not open theirs.
  ASSERT_TRUE(eventually([&] { return app_.open_pickers() == 4; }));

  std::promise<void> ran;
  // A small job posted to the same runtime has to run while all four pickers are unanswered. The
  // 10 s limit turns a blocked runtime into a failed test instead of a hang.
  boost::asio::post(app_.runtime().executor(), [&] { ran.set_value(); });
  ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);

  // The tasks open their pickers in whatever order the runtime runs them, so which call owns
  // which picker is unknown; each must get exactly one picker's answer.
  for (int i = 3; i >= 0; --i) app_.pickers[i]("/folder/" + std::to_string(i));
  main_.pump_until([&] {
    return std::all_of(answers.begin(), answers.end(), [](auto& a) { return a->value; });
  });
  std::vector<std::string> got;
  for (const auto& answer : answers) got.push_back(boost::json::serialize(answer->value->second));
  // Sorting takes the unknown pairing out of the comparison, while a lost or doubled answer would
  // still differ from the four expected paths.
  std::sort(got.begin(), got.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 4; ++i)
    expected.push_back(boost::json::serialize(fw::Json("/folder/" + std::to_string(i))));
  EXPECT_EQ(got, expected);
}

}  // namespace
