/*
 * Takes one process through the variable being unset, set to empty and unset again, comparing the
 * captured stderr at each step.
 */
#include "tenvora_remote_transport/link/trace.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using tenvora_remote_transport::remote_transport_trace;

TEST(Trace, WritesOnlyWhileTheVariableIsSetEvenEmpty) {
  ::unsetenv("TENVORA_REMOTE_TRACE");
  testing::internal::CaptureStderr();
  remote_transport_trace("connected");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ::setenv("TENVORA_REMOTE_TRACE", "", 1);
  // GetCapturedStderr ended the previous capture, so each step starts its own.
  testing::internal::CaptureStderr();
  remote_transport_trace("closed:4003");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[tenvora_remote_transport] closed:4003\n");

  ::unsetenv("TENVORA_REMOTE_TRACE");
  // An answer remembered from the call above would still print here.
  testing::internal::CaptureStderr();
  remote_transport_trace("stream_ended");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}
