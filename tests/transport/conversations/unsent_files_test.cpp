#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote_transport/conversations/unsent_files.hpp"

namespace {

using namespace tenvora_remote_transport;
namespace protocol = tenvora_remote::protocol;

protocol::ArtifactCreated file(const std::string& id, std::uint64_t expires_at) {
  return protocol::ArtifactCreated{"open-1",
                                   id,
                                   id + ".md",
                                   "text/markdown",
                                   12,
                                   std::string(64, 'a'),
                                   "https://relay.tenvora.example/v1/artifacts",
                                   expires_at};
}

std::vector<std::string> announce_all(UnsentFiles& unsent, std::uint64_t now) {
  std::vector<std::string> out;
  while (const auto* next = unsent.next(now)) {
    out.push_back(next->artifact_id);
    unsent.sent(next->artifact_id);
  }
  return out;
}

// A file whose announcement failed is still announced later, in the order of publication, after
// those kept before and before those published later.
TEST(UnsentFiles, UnannouncedFilesAreKeptInOrderUntilSent) {
  UnsentFiles unsent;
  EXPECT_EQ(unsent.next(100), nullptr);
  unsent.keep({file("a", 10'000), file("b", 10'000)}, 50);
  ASSERT_NE(unsent.next(100), nullptr);
  EXPECT_EQ(unsent.next(100)->artifact_id, "a");
  // The send of "a" failed: it stays first.
  EXPECT_EQ(unsent.next(200)->artifact_id, "a");
  unsent.sent("a");
  unsent.keep({file("c", 10'000)}, 150);
  EXPECT_EQ(announce_all(unsent, 300), (std::vector<std::string>{"b", "c"}));
  EXPECT_TRUE(unsent.empty());
  EXPECT_EQ(unsent.take_expired(20'000), std::nullopt);
}

// An announcement whose offer ran out would be refused forever: it is never sent, and the
// earliest start its files were published from is given once, to publish them afresh.
TEST(UnsentFiles, AnExpiredOfferIsNotSentButPublishedAfresh) {
  struct Case {
    const char* name;
    std::uint64_t now;
    std::vector<std::string> announced;
    std::optional<std::uint64_t> again;
  };
  const std::vector<Case> cases = {
      {"all valid", 499, {"a1", "a2", "b1"}, std::nullopt},
      {"only the later batch ran out, at its expiry", 500, {"a1", "a2"}, 80},
      {"both batches", 1'000, {"a1"}, 40},
      {"all ran out", 9'000, {}, 40},
  };
  for (const auto& c : cases) {
    UnsentFiles unsent;
    unsent.keep({file("a1", 3'000), file("a2", 1'000)}, 40);
    unsent.keep({file("b1", 500)}, 80);
    const auto again = unsent.take_expired(c.now);
    EXPECT_EQ(again, c.again) << c.name;
    EXPECT_EQ(unsent.take_expired(c.now), std::nullopt) << c.name;
    EXPECT_EQ(announce_all(unsent, c.now), c.announced) << c.name;
  }
}

// Until the expired files are taken, the valid ones behind them are still announced.
TEST(UnsentFiles, AnExpiredOfferDoesNotHoldBackTheOthers) {
  UnsentFiles unsent;
  unsent.keep({file("old", 500)}, 10);
  unsent.keep({file("new", 5'000)}, 600);
  EXPECT_EQ(unsent.next(700)->artifact_id, "new");
  unsent.sent("new");
  EXPECT_EQ(unsent.next(700), nullptr);
  EXPECT_FALSE(unsent.empty());
  EXPECT_EQ(unsent.take_expired(700), std::optional<std::uint64_t>(10));
  EXPECT_TRUE(unsent.empty());
}

// Only an announced file keeps its offer: one dropped as unsendable, one whose offer ran out and
// every one still kept when the follower ends have theirs forgotten.
TEST(UnsentFiles, OnlyAnnouncedFilesKeepTheirOffers) {
  std::vector<std::string> forgotten;
  const auto held = [&](const std::string& id, std::uint64_t expires_at) {
    return PublishedFile(file(id, expires_at),
                         OfferHold([&forgotten, id] { forgotten.push_back(id); }));
  };
  {
    UnsentFiles unsent;
    unsent.keep(
        {held("sent", 5'000), held("unsendable", 5'000), held("expired", 500), held("kept", 5'000)},
        10);
    unsent.sent("sent");
    unsent.drop("unsendable");
    EXPECT_EQ(forgotten, std::vector<std::string>{"unsendable"});
    EXPECT_TRUE(unsent.take_expired(700));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"unsendable", "expired"}));
  }
  EXPECT_EQ(forgotten, (std::vector<std::string>{"unsendable", "expired", "kept"}));
}

}  // namespace
