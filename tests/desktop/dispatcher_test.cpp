/*
 * Runs the desktop command dispatcher against a small table and checks which names it takes, how
 * it words failures and on which thread a body runs. call() sends a name and arguments through
 * dispatch with an Answer as the reply's sink, and pumps the main context until a taken command
 * has answered. The bodies count themselves in runs, so a test can tell a command refused before
 * its body from one that ran. The bridge test calls dispatch itself with a text sink, to compare
 * what the page is handed.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <boost/json/parse.hpp>
#include <set>

#include <boost/asio/post.hpp>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include <framework/bridge_answer.hpp>
#include <tenvora/error_kind_names.hpp>

#include "desktop/commands.hpp"
#include "fake_app.hpp"
#include "process_watch.hpp"
#include "tenvora/test_build.hpp"

namespace {

using namespace tenvora_desktop;
using test_support::Answer;
using test_support::FakeApp;
using test_support::MainContextOwner;

class DispatcherTest : public ::testing::Test {
 protected:
  // A table with one command of each kind, counting how often a body ran.
  std::vector<CommandSpec> table() {
    // Built afresh for each call. The bodies capture this, so they may run only while the fixture
    // lives.
    return {
        {"get_app_version", Mode::AtOnce,
         SyncBody([this](const CommandInputs& in) -> tenvora::Result<fw::Json> {
           ++runs;
           return fw::Json(in.app().context().package.version.text());
         })},
        {"set_autostart", Mode::AtOnce,
         SyncBody([this](const CommandInputs& in) -> tenvora::Result<fw::Json> {
           auto enabled = in.arg_bool("enabled");
           // The count comes after this check, so a refused argument leaves runs at 0.
           if (!enabled) return std::move(enabled).take_error();
           ++runs;
           return fw::Json(*enabled);
         })},
        {"remote_revoke_device", Mode::Task,
         SyncBody([this](const CommandInputs& in) -> tenvora::Result<fw::Json> {
           auto id = in.arg_string("deviceId");
           if (!id) return std::move(id).take_error();
           ++runs;
           // Written before the body returns, so it is set by the time the answer that call()
           // waits for arrives.
           body_thread = std::this_thread::get_id();
           return fw::Json(*id);
         })},
        {"check_for_update", Mode::Task,
         AsyncBody(
             [this](const CommandInputs&) -> boost::asio::awaitable<tenvora::Result<fw::Json>> {
               ++runs;
               // Thrown inside a coroutine, so it comes out where the awaitable is awaited and not
               // where the body is called.
               if (throw_in_task) throw std::runtime_error("manifest host vanished");
               co_return fw::Json("up to date");
             })},
        {"download_update", Mode::Task,
         SyncBody([this](const CommandInputs&) -> tenvora::Result<fw::Json> {
           ++runs;
           // The synchronous counterpart. A length_error is a logic_error, so a handler for
           // runtime_error alone would miss it.
           throw std::length_error("archive too large");
         })},
    };
  }

  // The one thread of the application's blocking pool.
  std::thread::id blocking_thread() {
    std::promise<std::thread::id> id;
    // The posted job reports the thread it runs on and get() waits for it. As the pool has one
    // thread, this is also the thread of any other job posted there.
    boost::asio::post(app.runtime().blocking(), [&] { id.set_value(std::this_thread::get_id()); });
    return id.get_future().get();
  }

  // Returns whether dispatch took the name, together with the sink. Check the first before reading
  // answer->value, which is sure to be filled only for a taken command.
  std::pair<bool, std::shared_ptr<Answer>> call(const std::string& name, fw::InvokeArgs args) {
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall invoke{name, std::move(args), "main", fw::Reply(answer)};
    // The table is a temporary that ends with this statement, so a task still pending during the
    // pump below needs its body kept alive by dispatch.
    const bool taken = dispatch(table(), app, invoke);
    if (taken) main.pump_until([&] { return answer->value.has_value(); });
    return {taken, answer};
  }

  // Throws on malformed text, so a slip in a test's JSON fails that test instead of passing as
  // null.
  static fw::Json json(const char* text) { return boost::json::parse(text); }

  // Declared before app, so it is built first and destroyed last; answers arrive through it.
  MainContextOwner main;
  FakeApp app;
  std::atomic<int> runs{0};
  std::atomic<bool> throw_in_task{false};
  std::thread::id body_thread;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Wrong case, a trailing space, a mere prefix and the empty name: no folding, trimming or prefix
  // search may find a command.
  for (const char* name : {"GET_APP_VERSION", "get_app_version ", "get_app", ""}) {
    auto [taken, answer] = call(name, json("{}"));
    EXPECT_FALSE(taken) << name;
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, CommandsWithoutArgumentsIgnoreWhateverIsSent) {
  // One of each shape a call can carry here: an object, an array and raw bytes. None may turn into
  // an argument error, because the body reads no argument.
  for (fw::InvokeArgs args : {fw::InvokeArgs(json(R"({"x":1})")), fw::InvokeArgs(json("[1]")),
                              fw::InvokeArgs(fw::BytePayload{{1, 2}})}) {
    auto [taken, answer] = call("get_app_version", args);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(answer->value->first);
    EXPECT_EQ(answer->value->second.as_string(), "0.1.15");
  }
}

TEST_F(DispatcherTest, ArgumentFailuresHaveExactTextsAndRunNothing) {
  struct Case {
    const char* name;
    fw::InvokeArgs args;
    const char* text;
  };
  // An array is treated like an object without the key, while a bytes payload has a text of its
  // own. A value of the wrong type is quoted in the message, so 1 is reported as integer `1` and
  // is not taken for true. The key must be spelt as the command asks for it: device_id does not
  // stand in for deviceId.
  const Case cases[] = {
      {"set_autostart", json("{}"),
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
       "required key enabled"},
      {"set_autostart", json("[true]"),
       "invalid args `enabled` for command `set_autostart`: command set_autostart missing "
       "required key enabled"},
      {"set_autostart", json(R"({"enabled":"true"})"),
       "invalid args `enabled` for command `set_autostart`: invalid type: string \"true\", "
       "expected a boolean"},
      {"set_autostart", json(R"({"enabled":1})"),
       "invalid args `enabled` for command `set_autostart`: invalid type: integer `1`, expected "
       "a boolean"},
      {"set_autostart", json(R"({"enabled":null})"),
       "invalid args `enabled` for command `set_autostart`: invalid type: null, expected a "
       "boolean"},
      {"set_autostart", fw::BytePayload{{1}},
       "invalid args `enabled` for command `set_autostart`: command set_autostart expected a "
       "value for key enabled but the IPC call used a bytes payload"},
      {"remote_revoke_device", json(R"({"device_id":"x"})"),
       "invalid args `deviceId` for command `remote_revoke_device`: command remote_revoke_device "
       "missing required key deviceId"},
      {"remote_revoke_device", json(R"({"deviceId":7})"),
       "invalid args `deviceId` for command `remote_revoke_device`: invalid type: integer `7`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    auto [taken, answer] = call(c.name, c.args);
    // A command refused for its arguments still counts as taken; the refusal travels as its
    // answer.
    ASSERT_TRUE(taken);
    EXPECT_FALSE(answer->value->first);
    EXPECT_EQ(answer->value->second.as_string(), c.text);
  }
  EXPECT_EQ(runs, 0);
}

TEST_F(DispatcherTest, ExtraKeysAreIgnored) {
  auto [taken, answer] = call("set_autostart", json(R"({"enabled":true,"other":1})"));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(answer->value->first);
  EXPECT_TRUE(answer->value->second.as_bool());
}

TEST_F(DispatcherTest, TasksAnswerFromTheRuntime) {
  auto [taken, answer] = call("remote_revoke_device", json(R"({"deviceId":"abc"})"));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(answer->value->first);
  EXPECT_EQ(answer->value->second.as_string(), "abc");
  EXPECT_EQ(runs, 1);
}

TEST_F(DispatcherTest, SynchronousTaskBodiesRunOnTheBlockingPool) {
  auto [taken, answer] = call("remote_revoke_device", json(R"({"deviceId":"abc"})"));
  ASSERT_TRUE(taken);
  EXPECT_TRUE(answer->value->first);
  // Asked after the command has finished, which works because the pool's single thread stays the
  // same.
  EXPECT_EQ(body_thread, blocking_thread());
}

// Whatever escapes a task answers the page, naming the command.
TEST_F(DispatcherTest, ATaskThatThrowsAnswersWithTheFailure) {
  struct Case {
    const char* name;
    const char* error;
  };
  const Case cases[] = {
      {"check_for_update", "check_for_update failed: manifest host vanished"},
      {"download_update", "download_update failed: archive too large"},
  };
  // Only check_for_update looks at this flag; download_update throws regardless.
  throw_in_task = true;
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    auto [taken, answer] = call(c.name, json("{}"));
    // Fetched before the first ASSERT, which would leave the test at once with stderr still
    // captured.
    const std::string printed = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(taken);
    EXPECT_FALSE(answer->value->first) << c.name;
    EXPECT_EQ(answer->value->second.as_string(), c.error);
    // The failure is also printed, and the printed line has to name the command too.
    EXPECT_NE(printed.find(c.name), std::string::npos) << printed;
  }
}

// Test builds only; a release build ignores the switch and runs the command.
TEST_F(DispatcherTest, TestBuildsCanMakeACommandFailInItsTask) {
  test_support::EnvOverride failing("TENVORA_TEST_FAILING_COMMAND", "check_for_update");
  testing::internal::CaptureStderr();
  // throw_in_task is still false, so a failure here can come only from the switch.
  auto [taken, answer] = call("check_for_update", json("{}"));
  (void)testing::internal::GetCapturedStderr();
  ASSERT_TRUE(taken);
#if TENVORA_TEST_BUILD()
  EXPECT_FALSE(answer->value->first);
  EXPECT_EQ(answer->value->second.as_string(),
            "check_for_update failed: the command was told to fail");
  EXPECT_EQ(runs, 0);  // failed before its body
#else
  EXPECT_TRUE(answer->value->first);
  EXPECT_EQ(runs, 1);
#endif
  // Other commands are untouched.
  auto [other_taken, other] = call("remote_revoke_device", json(R"({"deviceId":"abc"})"));
  // The switch is still set at this point but names check_for_update, so this command runs its
  // body.
  EXPECT_TRUE(other->value->first);
}

// What the page's bridge is handed: the answer as the window's text.
struct BridgeText : fw::BridgeAnswerSink {
  std::optional<std::string> text;
  void send(const std::string& answer) override { text = answer; }
};

// A failure reaches the page with its kind by name beside its unchanged text, whether the body
// ran at once, as a task, or never got past its arguments.
TEST_F(DispatcherTest, EveryFailureReachesTheBridgeWithItsKind) {
  using tenvora::ErrorKind;
  // The names the page reads are lower snake case, one per kind; those it has words for, or
  // that tests read, are written out.
  std::set<std::string_view> seen;
  // regex_match has to cover the whole name: timed_out passes, while TimedOut or timed__out would
  // not. insert().second is false for a name already seen, which catches two kinds sharing one
  // name.
  for (const auto& row : tenvora::kErrorKindNames) {
    EXPECT_TRUE(std::regex_match(std::string(row.name), std::regex("[a-z]+(_[a-z]+)*")))
        << row.name;
    EXPECT_TRUE(seen.insert(row.name).second) << row.name;
  }
  const std::pair<ErrorKind, std::string_view> pinned[] = {
      {ErrorKind::Other, "other"},     {ErrorKind::Unsupported, "unsupported"},
      {ErrorKind::Invalid, "invalid"}, {ErrorKind::TimedOut, "timed_out"},
      {ErrorKind::Locked, "locked"},   {ErrorKind::NotFound, "not_found"},
  };
  // Pinned by value, so renaming one of these kinds fails here even if the new name has the right
  // shape.
  for (const auto& [kind, name] : pinned) EXPECT_EQ(tenvora::kind_name(kind), name);

  std::vector<std::string> names;
  // Filled completely before a spec is made, so the vector does not grow and move a string that a
  // spec may refer to. Row i owns entries 2i and 2i+1: row 1 has names[2] for the immediate
  // command and names[3] for the task.
  for (const auto& row : tenvora::kErrorKindNames) {
    names.push_back("fail_" + std::string(row.name) + "_at_once");
    names.push_back("fail_" + std::string(row.name) + "_in_task");
  }
  // Starts from the ordinary table, so argument failures and a success go through the same
  // dispatch as the failing commands.
  std::vector<CommandSpec> failing = table();
  struct Case {
    std::string name;
    const char* args;
    std::string answer;
  };
  std::vector<Case> cases;
  for (std::size_t i = 0; i < tenvora::kErrorKindNames.size(); ++i) {
    const auto [kind, kind_name] = tenvora::kErrorKindNames[i];
    // The accented letter shows that text outside ASCII reaches the page unharmed.
    const std::string text = "the " + std::string(kind_name) + " failure \u00e9";
    // The kind and text are captured by value, because the body runs long after this turn of the
    // loop has ended.
    failing.push_back({names[2 * i], Mode::AtOnce,
                       SyncBody([kind, text](const CommandInputs&) -> tenvora::Result<fw::Json> {
                         return tenvora::fail(kind, text);
                       })});
    // A coroutine lambda's captures live in the closure and not in the coroutine's frame, so the
    // closure has to last until the task is done.
    failing.push_back({names[2 * i + 1], Mode::Task,
                       AsyncBody([kind, text](const CommandInputs&)
                                     -> boost::asio::awaitable<tenvora::Result<fw::Json>> {
                         co_return tenvora::fail(kind, text);
                       })});
    const std::string answer = R"({"ok":false,"error":{"kind":")" + std::string(kind_name) +
                               R"(","message":")" + text + R"("}})";
    cases.push_back({names[2 * i], "{}", answer});
    cases.push_back({names[2 * i + 1], "{}", answer});
  }
  // The backslashes belong to the JSON: inside a raw string they escape the quotes around yes for
  // the parser.
  cases.push_back({"set_autostart", R"({"enabled":"yes"})",
                   R"({"ok":false,"error":{"kind":"invalid","message":"invalid args `enabled` )"
                   R"(for command `set_autostart`: invalid type: string \"yes\", expected a )"
                   R"(boolean"}})"});
  cases.push_back({"remote_revoke_device", "{}",
                   R"({"ok":false,"error":{"kind":"invalid","message":"invalid args `deviceId` )"
                   R"(for command `remote_revoke_device`: command remote_revoke_device missing )"
                   R"(required key deviceId"}})"});
  cases.push_back({"get_app_version", "{}", R"({"ok":true,"value":"0.1.15"})"});

  for (const auto& c : cases) {
    auto sink = std::make_shared<BridgeText>();
    fw::InvokeCall invoke{c.name, json(c.args), "main", fw::Reply(sink)};
    ASSERT_TRUE(dispatch(failing, app, invoke)) << c.name;
    main.pump_until([&] { return sink->text.has_value(); });
    // Both sides are parsed first, so key order, spacing and the way a character is escaped do not
    // matter.
    EXPECT_EQ(boost::json::parse(*sink->text), boost::json::parse(c.answer)) << c.name;
  }
}

TEST(ShellCommands, AreKnownByName) {
  std::set<std::string_view> names;
  // Samples two names of the real table, so adding a command does not break this test.
  for (const auto& spec : shell_commands()) names.insert(spec.name);
  EXPECT_TRUE(names.contains("get_app_version"));
  EXPECT_TRUE(names.contains("set_tray_locale"));
}

}  // namespace
