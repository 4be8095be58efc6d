/*
 * Table and literal checks of two pure mappings: a relay error code plus an in-flight flag to an
 * effect, and an optional close number to trace text.
 */
#include "tenvora_remote_transport/link/relay_messages.hpp"

#include <gtest/gtest.h>

using namespace tenvora_remote_transport;

TEST(RelayMessages, ErrorCodesDecideTheConnectionsFate) {
  struct Case {
    const char* code;
    bool in_flight;
    RelayErrorEffect effect;
  };
  // Only sequence_replay is tried with both flags: it releases when something is in flight and
  // otherwise leaves things alone. The empty code also maps to Leave.
  const Case cases[] = {
      {"sequence_replay", true, RelayErrorEffect::ReleaseInFlight},
      {"sequence_replay", false, RelayErrorEffect::Leave},
      {"capability_revoked", false, RelayErrorEffect::ForgetRoute},
      {"route_history_expired", true, RelayErrorEffect::ForgetRoute},
      {"sequence_gap", false, RelayErrorEffect::EndWorker},
      {"rate_limited", true, RelayErrorEffect::Leave},
      {"", false, RelayErrorEffect::Leave},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relay_error_effect(c.code, c.in_flight), c.effect) << c.code << " " << c.in_flight;
  }
}

TEST(RelayMessages, CloseTraceKeepsTheNumber) {
  EXPECT_EQ(close_trace(std::nullopt), "closed:none");
  EXPECT_EQ(close_trace(1000), "closed:1000");
  EXPECT_EQ(close_trace(4003), "closed:4003");
}
