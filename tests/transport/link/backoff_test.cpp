/*
 * Checks the retry pauses: each failure in a row returns the next pause, doubling from 1 and
 * holding at 30, while a connection that worked puts the series back at its start.
 */
#include "tenvora_remote_transport/link/backoff.hpp"

#include <gtest/gtest.h>

#include <vector>

using tenvora_remote_transport::Backoff;

TEST(Backoff, TenFailuresInARowPauseUpToThirtySeconds) {
  Backoff backoff;
  std::vector<std::uint32_t> pauses;
  for (int i = 0; i < 10; ++i) pauses.push_back(backoff.after_failure());
  // Doubling 16 would give 32, so the sixth pause is cut to 30 and later ones stay there.
  EXPECT_EQ(pauses, (std::vector<std::uint32_t>{1, 2, 4, 8, 16, 30, 30, 30, 30, 30}));
}

TEST(Backoff, AConnectionThatWorkedResetsThePause) {
  Backoff backoff;
  for (int i = 0; i < 6; ++i) (void)backoff.after_failure();
  EXPECT_EQ(backoff.current(), 30u);
  EXPECT_EQ(backoff.after_connection(true), 1u);
  EXPECT_EQ(backoff.after_failure(), 1u);
  EXPECT_EQ(backoff.after_failure(), 2u);
}

TEST(Backoff, AConnectionThatNeverWorkedCountsAsAFailure) {
  Backoff backoff;
  EXPECT_EQ(backoff.after_connection(false), 1u);
  EXPECT_EQ(backoff.after_connection(false), 2u);
  EXPECT_EQ(backoff.after_connection(false), 4u);
}
