/*
 * Checks that a state folder has one lock holder at a time, within this process and across
 * processes, and that the lock ends when its descriptor is closed. It also tells a folder that is
 * taken from one that cannot be made.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../support/umask.hpp"
#include "desktop/instance_lock.hpp"
#include "process_watch.hpp"

namespace {

using tenvora_desktop::lock_state_folder;
using test_support::permissions_of;
using test_support::TempDir;

// Whether another process could take the folder's lock now.
bool free_for_another_process(const std::filesystem::path& dir) {
  const pid_t pid = ::fork();
  // _exit skips the exit handlers and buffered output copied from the test process. A lock the
  // child did get goes when it ends.
  if (pid == 0) ::_exit(lock_state_folder(dir) ? 0 : 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(InstanceLock, OneShellPerStateFolderWhileItLives) {
  TempDir dir;
  // With no mask, the modes checked below are the ones the code asked for.
  test_support::ScopedUmask no_mask(0);
  const auto state = dir.path / "state";
  auto held = lock_state_folder(state);
  ASSERT_TRUE(held) << held.error();
  EXPECT_EQ(permissions_of(state.c_str()), 0700u);
  EXPECT_EQ(permissions_of((state / "instance.lock").c_str()), 0600u);

  // Tried from the same process on purpose: a lock owned per process would be granted again here.
  auto second = lock_state_folder(state);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error_kind(), tenvora::ErrorKind::Busy);
  EXPECT_EQ(second.error(), "another Tenvora is running with the state folder " + state.string());
  EXPECT_FALSE(free_for_another_process(state));
  EXPECT_TRUE(free_for_another_process(dir.path / "other"));

  // A child started meanwhile (the agent server, say) does not keep it once the shell has gone.
  platform::ChildSpec spec;
  spec.program = "sleep";
  spec.args = {"60"};
  auto child = platform::spawn(std::move(spec));
  ASSERT_TRUE(child);
  *held = platform::Fd();
  // The sleep child is still running, so a lock descriptor it had inherited would show up here.
  EXPECT_TRUE(free_for_another_process(state));
  EXPECT_TRUE(lock_state_folder(state));
  child->kill();
}

TEST(InstanceLock, AFolderThatCannotBeMadeIsNotAnotherShell) {
  TempDir dir;
  test_support::write_file(dir.path / "file", "x");
  auto lock = lock_state_folder(dir.path / "file" / "state");
  ASSERT_FALSE(lock);
  EXPECT_NE(lock.error_kind(), tenvora::ErrorKind::Busy);
  EXPECT_EQ(lock.error(), "could not lock the state folder " +
                              (dir.path / "file" / "state").string() + ": Not a directory");
}

}  // namespace
