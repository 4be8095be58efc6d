/*
 * Checks that a key of route, session and task counts as alive for as long as a mark for it
 * exists. enter() hands out the mark; moving it keeps the key alive, destroying it ends that
 * mark's share, and without_live() filters interrupted keys by what still runs.
 */
#include "tenvora_remote_transport/tasks/live_jobs.hpp"

#include <gtest/gtest.h>

namespace {

using namespace tenvora_remote_transport;

TEST(LiveJobs, AJobCountsWhileItsMarkLives) {
  LiveJobs jobs;
  {
    LiveJobs::Mark mark = jobs.enter("r", "s", "t");
    EXPECT_TRUE(jobs.alive("r", "s", "t"));
    EXPECT_FALSE(jobs.alive("r", "s", "other"));
    EXPECT_FALSE(jobs.alive("other", "s", "t"));
    LiveJobs::Mark moved = std::move(mark);
    EXPECT_TRUE(jobs.alive("r", "s", "t"));
  }
  EXPECT_FALSE(jobs.alive("r", "s", "t"));
}

TEST(LiveJobs, InterruptedKeysSkipJobsStillRunningHere) {
  LiveJobs jobs;
  LiveJobs::Mark running = jobs.enter("r", "s1", "t1");
  LiveJobs::Mark elsewhere = jobs.enter("r2", "s2", "t2");
  // Keys name the task first and enter() the session first; t2 stays because its mark is on route
  // r2.
  auto keys = jobs.without_live("r", {{"t1", "s1"}, {"t2", "s2"}, {"t3", "s1"}});
  EXPECT_EQ(keys, (std::vector<InterruptedKey>{{"t2", "s2"}, {"t3", "s1"}}));
}

TEST(LiveJobs, TwoMarksOfOneKeyLeaveOneAtATime) {
  LiveJobs jobs;
  auto first = std::make_unique<LiveJobs::Mark>(jobs.enter("r", "s", "t"));
  LiveJobs::Mark second = jobs.enter("r", "s", "t");
  first.reset();
  EXPECT_TRUE(jobs.alive("r", "s", "t"));
}

TEST(LiveJobs, AMarkMayOutliveItsRegistry) {
  LiveJobs::Mark mark;
  {
    LiveJobs jobs;
    mark = jobs.enter("r", "s", "t");
  }
  SUCCEED();  // destroying the mark after the registry must not touch freed memory (ASan)
}

}  // namespace
