/*
 * Runs tables of inputs through the functions that judge relay traffic, with no socket or link
 * involved. Error codes become effects on the connection, close codes become trace words, and
 * messages are sorted by whether they show that the relay still reads what the desktop sends. Each
 * table row puts its inputs or label into the failure text, so a broken row names itself.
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
  // The same sequence_replay code gives ReleaseInFlight with a frame in flight and Leave without
  // one, so the flag has to match the link's real state.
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

TEST(RelayMessages, OnlyTheRelaysAnswersShowThatItReadsTheConnection) {
  using tenvora_remote_transport::RelayMessage;
  using Kind = RelayMessage::Kind;
  struct Case {
    const char* what;
    RelayMessage message;
    bool answers;
  };
  const std::string phone_frame =
      R"({"v":1,"type":"relay.ciphertext","message_id":"m","sequence":2,"ack":0,"sent_at":0,)"
      R"("nonce":"n","ciphertext":")" +
      std::string(600, 'A') + "\"}";
  // Frames and presence can still arrive from a relay that no longer reads this connection, so
  // they prove nothing. The heartbeat pong is matched exactly: one trailing blank makes it false.
  const Case cases[] = {
      {"heartbeat pong", {Kind::Text, "tenvora.pong", {}}, true},
      {"WebSocket pong", {Kind::Pong, "", {}}, true},
      {"acceptance", {Kind::Text, R"({"v":1,"type":"relay.accepted","sequence":3})", {}}, true},
      {"error", {Kind::Text, R"({"v":1,"type":"relay.error","code":"relay_fault"})", {}}, true},
      {"pong with a blank", {Kind::Text, "tenvora.pong ", {}}, false},
      {"presence",
       {Kind::Text,
        R"({"v":1,"type":"relay.presence","role":"mobile","state":"online","at":1})",
        {}},
       false},
      {"the phone's frame", {Kind::Text, phone_frame, {}}, false},
      {"WebSocket ping", {Kind::Ping, "", {}}, false},
      {"binary", {Kind::Binary, "abc", {}}, false},
      {"not a frame", {Kind::Text, "{}", {}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tenvora_remote_transport::answers_desktop(c.message), c.answers) << c.what;
}
