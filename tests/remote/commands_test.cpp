/*
 * Drives the desktop's remote commands as the window would, by name and JSON arguments, and checks
 * the answers. Each test starts the service on a remote.json in a temporary directory, then
 * invokes commands and runs the main context until the reply arrives. The cases cover a broken
 * state file, a working service with good and bad arguments, and a state read while a save is
 * stuck in its disk sync.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <atomic>
#include <condition_variable>
#include <thread>

#include "desktop/commands.hpp"
#include "desktop/remote_startup.hpp"
#include "support/service_fixture.hpp"

namespace {

using namespace tenvora_remote;
using remote_test::Answer;

class RemoteCommandsTest : public ::testing::Test {
 protected:
  RemoteServiceOptions options() {
    RemoteServiceOptions o;
    o.relay_origin = "https://relay.tenvora.example";
    o.secrets = std::make_shared<MemorySecretStore>();
    return o;
  }

  // Sends a command without waiting for its answer.
  std::shared_ptr<Answer> send(const std::string& name, const char* args) {
    // The answer is shared with the reply, so it can be filled in after this function has
    // returned.
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall invoke{name, fw::Json(boost::json::parse(args)), "main", fw::Reply(answer)};
    EXPECT_TRUE(tenvora_desktop::handle_invoke(app, invoke)) << name;
    return answer;
  }

  std::pair<bool, fw::Json> call(const std::string& name, const char* args) {
    auto answer = std::make_shared<Answer>();
    fw::InvokeCall invoke{name, fw::Json(boost::json::parse(args)), "main", fw::Reply(answer)};
    EXPECT_TRUE(tenvora_desktop::handle_invoke(app, invoke)) << name;
    // Replies are delivered through the main context, so waiting without pumping it would never
    // end.
    main.pump_until([&] { return answer->done(); });
    // The first part tells whether the command succeeded; the second is its value or its error.
    return *answer->value;
  }

  // The start-up lines written to standard error while `work` runs.
  template <typename Work>
  std::string stderr_of(Work work) {
    ::testing::internal::CaptureStderr();
    work();
    return ::testing::internal::GetCapturedStderr();
  }

  // Members are destroyed in reverse order: the app goes before the main context, and the
  // directory goes last.
  remote_test::TempDir dir;
  remote_test::MainContextOwner main;
  remote_test::TestApp app;
};

TEST_F(RemoteCommandsTest, InvalidStateGivesTwoLinesAndAPlaceholderForEveryCommand) {
  remote_test::write_text(dir / "remote.json", "{broken");
  const std::string lines = stderr_of([&] {
    tenvora_desktop::start_remote(app, dir / "remote.json", remote_test::sidecar(), options());
  });
  // The service exists even though its state could not be read, and it keeps the reason. That one
  // text is expected in the log lines and in each answer below.
  const std::string error = app.state().get<RemoteService>()->startup_error().value();
  EXPECT_TRUE(error.starts_with("Remote state is invalid: ")) << error;
  EXPECT_EQ(lines, "[tenvora-remote] Remote state unavailable: " + error +
                       "\n[tenvora-remote] Remote transport unavailable: " + error + "\n");

  for (const auto& [name, args] : std::vector<std::pair<std::string, const char*>>{
           {"remote_get_state", "{}"},
           {"remote_set_enabled", R"({"enabled":true})"},
           {"remote_copy_pairing_code", "{}"},
           {"remote_start_pairing", "{}"},
           {"remote_refresh_pairing", "{}"},
           {"remote_confirm_pairing", "{}"},
           {"remote_cancel_pairing", "{}"},
           {"remote_revoke_device", R"({"deviceId":"x"})"}}) {
    // The arguments have the right shape, so the start-up error is what the command reports and
    // not an argument error.
    auto [ok, value] = call(name, args);
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(value, fw::Json(error)) << name;
  }
  // The unreadable file must stay as it was, so that nothing in it is lost by starting the app.
  EXPECT_EQ(remote_test::read_text(dir / "remote.json"), "{broken");
}

TEST_F(RemoteCommandsTest, WorkingServiceAnswersWithSnapshotsAndArgumentErrors) {
  const std::string lines = stderr_of([&] {
    tenvora_desktop::start_remote(app, dir / "remote.json", remote_test::sidecar(), options());
  });
  EXPECT_EQ(lines, "");

  auto [ok, state] = call("remote_get_state", "{}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(state.at("status"), "ready");
  // The socket address is derived from the https origin in the options: the scheme becomes wss and
  // a path is added.
  EXPECT_EQ(state.at("relay_url"), "wss://relay.tenvora.example/v1/connect");

  auto [off_ok, off] = call("remote_set_enabled", R"({"enabled":false})");
  ASSERT_TRUE(off_ok);
  EXPECT_EQ(off.at("status"), "disabled");
  // The window is told of the change by an event that carries the same snapshot as the answer.
  EXPECT_EQ(app.emitted().back().second, boost::json::serialize(off));

  // The string "true" is not converted to a boolean.
  auto [text_ok, text] = call("remote_set_enabled", R"({"enabled":"true"})");
  EXPECT_FALSE(text_ok);
  EXPECT_EQ(text,
            "invalid args `enabled` for command `remote_set_enabled`: invalid type: string "
            "\"true\", expected a boolean");

  // This relies on the switch-off above; pairing is refused while Remote is disabled.
  auto [start_ok, start] = call("remote_start_pairing", "{}");
  EXPECT_FALSE(start_ok);
  EXPECT_EQ(start, "Tenvora Remote must be enabled before pairing");

  // The key must be spelled deviceId, so device_id counts as missing.
  auto [missing_ok, missing] = call("remote_revoke_device", R"({"device_id":"x"})");
  EXPECT_FALSE(missing_ok);
  EXPECT_EQ(missing,
            "invalid args `deviceId` for command `remote_revoke_device`: command "
            "remote_revoke_device missing required key deviceId");

  // With the right key the value reaches the service, which then refuses the id itself.
  auto [bad_ok, bad] = call("remote_revoke_device", R"({"deviceId":"x"})");
  EXPECT_FALSE(bad_ok);
  EXPECT_EQ(bad, "invalid Remote device ID");

  auto [copy_ok, copy] = call("remote_copy_pairing_code", "{}");
  EXPECT_FALSE(copy_ok);
  EXPECT_EQ(copy, "No active Remote pairing code");
}

// File steps whose data sync waits, while held, until the test lets it go.
class HeldSync : public FileSteps {
 public:
  tenvora::Result<void> sync(int fd) override {
    {
      std::unique_lock lock(mutex_);
      // Counted under the lock before waiting, so the test thread cannot miss a sync that has
      // arrived. The wait gives up the mutex, which lets release get in.
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !held_; });
      --waiting_;
    }
    // The real sync runs once the lock is gone, so it never blocks hold or release.
    return FileSteps::sync(fd);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  bool wait_until_waiting() {
    std::unique_lock lock(mutex_);
    // The time limit turns a sync that never comes into a failed test rather than a hang.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return waiting_ > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  int waiting_ = 0;
};

// While remote.json is being synced the window is never held up: remote_get_state, called on
// the main thread, answers at once with the state from before, and the switch shows only once
// its save is done.
TEST_F(RemoteCommandsTest, TheWindowReadsTheStateWhileASaveIsOnTheDisk) {
  auto steps = std::make_shared<HeldSync>();
  auto o = options();
  o.file_steps = steps;
  tenvora_desktop::start_remote(app, dir / "remote.json", remote_test::sidecar(), o);
  // Read after start-up and before the hold, so later comparisons see only what the switch
  // changes.
  const std::string before = remote_test::read_text(dir / "remote.json");

  steps->hold();
  // Sent without waiting, because this answer cannot come while the sync is held.
  auto switched = send("remote_set_enabled", R"({"enabled":false})");
  // From here on the save is known to be in the middle of its sync.
  ASSERT_TRUE(steps->wait_until_waiting());
  // Should the read block after all, this lets the save go so the test ends (and fails).
  std::atomic<bool> answered{false}, released_late{false};
  std::thread guard([&] {
    if (!remote_test::eventually([&] { return answered.load(); })) {
      released_late = true;
      steps->release();
    }
  });
  auto [ok, state] = call("remote_get_state", "{}");
  // Set before the join, since the guard thread ends early only once it sees this.
  answered = true;
  guard.join();
  // True would mean that the read came back only because the guard let the save go.
  EXPECT_FALSE(released_late);
  ASSERT_TRUE(ok);
  EXPECT_EQ(state.at("enabled"), true);
  EXPECT_EQ(state.at("status"), "ready");
  EXPECT_FALSE(switched->done());
  // The sync comes before the new content takes the place of remote.json, so a held save leaves
  // the old file visible.
  EXPECT_EQ(remote_test::read_text(dir / "remote.json"), before);

  steps->release();
  // The switch is answered only now, after its save has finished.
  main.pump_until([&] { return switched->done(); });
  EXPECT_TRUE(switched->value->first);
  EXPECT_EQ(switched->value->second.at("status"), "disabled");
  auto [after_ok, after] = call("remote_get_state", "{}");
  EXPECT_EQ(after.at("enabled"), false);
  EXPECT_NE(remote_test::read_text(dir / "remote.json"), before);
}

}  // namespace
