#include <gtest/gtest.h>

#include "router_fixture.hpp"

namespace transport_test {
namespace {

namespace protocol = tenvora_remote::protocol;

// Whatever keeps the page from being read (a bad cursor, or an agent server that cannot be
// reached: the fixture's core has none), the phone gets the same tombstone and no watcher starts.
TEST_F(RouterFixture, AConversationThatCannotBeReadIsUnavailableAndNotWatched) {
  start();
  const std::vector<protocol::ConversationOpen> cases = {
      {"open-1", "conv_a", ""},
      {"open-2", "conv_a", "x"},
      {"open-3", "conv_a", "12"},
  };
  for (const auto& open : cases) {
    ASSERT_TRUE(dispatch(open)) << open.request_id;
  }
  std::vector<protocol::EventPayload> expected;
  for (const auto& open : cases)
    expected.push_back(protocol::ConversationUnavailable{open.request_id, open.conversation_id,
                                                         "conversation_not_found", true});
  std::vector<protocol::EventPayload> got;
  for (const auto& event : sent()) got.push_back(event.payload);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(live_jobs(), 0u);
}

}  // namespace
}  // namespace transport_test
