#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "support/numbered_exchange.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;

constexpr int kEvents = 50;

// One relay switch, the way it is set: a row of the table below.
struct Switch {
  std::string name;    // the row's name in the test's output
  std::string faults;  // the body of POST /__control/faults
};

void PrintTo(const Switch& s, std::ostream* out) {
  *out << s.name;
}

class ExactlyOnce : public ::testing::TestWithParam<Switch> {};

// Both sides send 50 numbered events, interleaved, while the relay misbehaves once (or, for the
// switches that act on every occasion, all along): the router sees each phone event once and in
// order, the phone hands up each desktop event once and in order, and at the end remote.json holds
// no pending frame and counters that match what the relay took from each side.
TEST_P(ExactlyOnce, EveryEventArrivesOnceAndInOrderBothWays) {
  NumberedExchange exchange(kEvents);
  auto& app = exchange.host().app();
  ASSERT_NO_FATAL_FAILURE(exchange.wait_for_phone());
  E2eHost::relay().faults(app, GetParam().faults);
  ASSERT_NO_FATAL_FAILURE(exchange.begin());
  ASSERT_NO_FATAL_FAILURE(exchange.exchange_to(kEvents));
  ASSERT_NO_FATAL_FAILURE(exchange.expect_each_once_in_order());

  // A switch that never acted would pass like the row without one.
  const auto used = E2eHost::relay().control(app, "GET", "/__control/faults").at("used");
  const auto switched = json::parse(GetParam().faults);
  for (const auto& set : switched.as_object()) {
    const auto* times = used.as_object().if_contains(set.key());
    EXPECT_TRUE(times != nullptr && times->to_number<int>() >= 1)
        << set.key() << " never acted: " << json::serialize(used);
  }
  E2eHost::relay().faults(app, "{}");
}

// The switches that acts on single frames, on each side's; those that act on a connection or on
// every message, on both sides at once.
std::vector<Switch> switches() {
  std::vector<Switch> out{{"none", "{}"}};
  const std::vector<std::pair<std::string, std::string>> frame_switches = {
      {"drop_before_accept", ""},
      {"drop_after_take", ""},
      {"deliver_twice", ""},
      {"accept_twice", ""},
      {"reorder", ""},
      {"skip", ""},
      {"withhold_accept", R"(,"times":3)"},
      {"wrong_accept", ""},
  };
  for (const auto& [name, extra] : frame_switches)
    for (const std::string role : {"desktop", "mobile"})
      out.push_back({name + "_" + role, R"({"link.)" + name + R"(":{"role":")" + role +
                                            R"(","after":4)" + extra + "}}"});
  const std::vector<std::pair<std::string, std::string>> connection_switches = {
      {"relay_error", R"({"link.relay_error":{"on":"frame","after":6,"times":2}})"},
      {"close_1011", R"({"link.close":{"code":1011,"on":"frame","after":6,"times":2}})"},
      {"close_1000", R"({"link.close":{"code":1000,"on":"frame","after":6,"times":2}})"},
      {"close_without_code", R"({"link.close":{"code":null,"on":"frame","after":6,"times":2}})"},
      {"drop", R"({"link.drop":{"on":"frame","after":6,"times":2}})"},
      {"not_a_frame", R"({"link.not_a_frame":{"on":"frame","after":6,"times":2}})"},
      {"binary", R"({"link.binary":{"on":"frame","after":6,"times":2}})"},
      {"pong_trailing_blank", R"({"link.pong_trailing_blank":{"times":2}})"},
      {"no_pong", R"({"link.no_pong":{"times":4}})"},
      {"delay", R"({"link.delay":{"ms":5}})"},
      {"refused_upgrades_after_a_drop",
       R"({"link.drop":{"on":"frame","after":6},"link.refuse_upgrade":{"times":2}})"},
  };
  for (const auto& [name, faults] : connection_switches) out.push_back({name, faults});
  return out;
}

INSTANTIATE_TEST_SUITE_P(RelaySwitches, ExactlyOnce, ::testing::ValuesIn(switches()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace transport_e2e
