#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "netns/own_namespace.hpp"
#include "netns/port_filter.hpp"
#include "support/attempt_log.hpp"
#include "support/numbered_exchange.hpp"
#include "tenvora_remote_transport/link/backoff.hpp"

namespace transport_e2e {
namespace {

using namespace std::chrono_literals;
using netns_test::PortFilter;

// As many as the relay switches' table: at 5 % loss they take a few seconds, each lost segment
// 200 ms or more and now and then a connection.
constexpr int kLossyEvents = 50;
// Before, during and after the blackhole, a third each.
constexpr int kDarkEvents = 30;

std::uint16_t relay_port() {
  const auto& origin = E2eHost::relay().origin();
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

std::int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The relay's record of the desktop's connections it accepted, as when each began (its clock).
std::vector<std::int64_t> accepted_desktop_connections(remote_test::TestApp& app) {
  std::vector<std::int64_t> out;
  const auto requests = E2eHost::relay().control(app, "GET", "/__control/requests");
  for (const auto& r : requests.at("requests").as_array()) {
    const auto& auth = r.at("auth");
    if (r.at("path") == "/v1/connect" && r.at("status") == 101 && auth.is_object() &&
        auth.at("role") == "desktop")
      out.push_back(r.at("at").to_number<std::int64_t>());
  }
  return out;
}

// Every test here changes the packet filter, which only a namespace of the test's own allows.
class RelayNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    auto own = netns_test::own_network_namespace();
    if (!own) GTEST_SKIP() << own.error();
  }
};

// One packet in twenty to and from the relay is lost, on both sides' connections: the table's
// flow holds as on a perfect network.
TEST_F(RelayNetwork, FivePercentLossEachWayKeepsEveryEventOnceAndInOrder) {
  NumberedExchange exchange(kLossyEvents);
  ASSERT_NO_FATAL_FAILURE(exchange.wait_for_phone());
  auto filter = PortFilter::open(relay_port());
  ASSERT_TRUE(filter.ok()) << filter.error();
  ASSERT_TRUE(filter->drop_percent(5).ok());

  ASSERT_NO_FATAL_FAILURE(exchange.begin());
  ASSERT_NO_FATAL_FAILURE(exchange.exchange_to(kLossyEvents));
  ASSERT_NO_FATAL_FAILURE(exchange.expect_each_once_in_order());

  // A loss that never struck would pass like a perfect network.
  const auto counts = filter->counts();
  ASSERT_TRUE(counts.ok()) << counts.error();
  EXPECT_GT(counts->to_port.dropped, 0u);
  EXPECT_GT(counts->from_port.dropped, 0u);
  RecordProperty("packets_to_relay", std::to_string(counts->to_port.seen));
  RecordProperty("dropped_to_relay", std::to_string(counts->to_port.dropped));
  RecordProperty("packets_from_relay", std::to_string(counts->from_port.seen));
  RecordProperty("dropped_from_relay", std::to_string(counts->from_port.dropped));
}

// The relay's port goes dark mid-stream, as in a tunnel: no byte either way and no close. The
// desktop notices the silence and keeps trying; once the link is back it reconnects within one
// attempt and one back-off pause, and every event queued before, during and after arrives once
// and in order.
TEST_F(RelayNetwork, BlackholedRelayIsRejoinedAndLosesNothing) {
  auto attempts = std::make_shared<AttemptLog>();
  tenvora_remote_transport::TransportTiming timing;
  NumberedExchange exchange(kDarkEvents, [&](tenvora_remote_transport::TransportOptions& options) {
    // An attempt in the dark gives up soon, so the back-off between attempts shows.
    options.timing.status_limit = 1s;
    options.timing.connect_limit = 1s;
    options.connector = logging_connector(options.connector, attempts);
    timing = options.timing;
  });
  auto& app = exchange.host().app();
  ASSERT_NO_FATAL_FAILURE(exchange.wait_for_phone());
  auto filter = PortFilter::open(relay_port());
  ASSERT_TRUE(filter.ok()) << filter.error();

  ASSERT_NO_FATAL_FAILURE(exchange.begin());
  ASSERT_NO_FATAL_FAILURE(exchange.exchange_to(kDarkEvents / 3));

  // Stamped once the filter is in place and before it is lifted, so nothing the relay accepted
  // between the stamps can have come through the dark.
  ASSERT_TRUE(filter->blackhole().ok());
  const auto dark = AttemptLog::Clock::now();
  const auto dark_ms = wall_ms();
  ASSERT_NO_FATAL_FAILURE(exchange.queue_to(2 * kDarkEvents / 3));
  // Its first attempt shows the desktop left the silent connection; a third, that two failed.
  ASSERT_TRUE(remote_test::eventually([&] { return attempts->begun_since(dark) >= 3; }))
      << attempts->begun_since(dark) << " attempts in the dark";

  const auto back = AttemptLog::Clock::now();
  const auto back_ms = wall_ms();
  ASSERT_TRUE(filter->clear().ok());
  std::vector<std::int64_t> accepted;
  ASSERT_TRUE(remote_test::eventually([&] {
    accepted = accepted_desktop_connections(app);
    return !accepted.empty() && accepted.back() >= back_ms;
  })) << "no desktop connection accepted since the link came back";
  ASSERT_NO_FATAL_FAILURE(exchange.exchange_to(kDarkEvents));
  ASSERT_NO_FATAL_FAILURE(exchange.expect_each_once_in_order());

  // Nothing reached the relay in the dark, and what came after did within the attempt the link's
  // return may have caught, the longest pause and a margin for a loaded machine.
  std::int64_t rejoined = 0;
  for (const auto at : accepted) {
    EXPECT_FALSE(at >= dark_ms && at < back_ms) << "accepted in the dark at " << at - dark_ms;
    if (at >= back_ms && rejoined == 0) rejoined = at;
  }
  const auto reconnect = std::chrono::milliseconds(rejoined - back_ms);
  const auto bound = timing.status_limit + timing.connect_limit +
                     tenvora_remote_transport::Backoff::kMaxSeconds * timing.pause_unit + 5s;
  EXPECT_LE(reconnect, bound);
  RecordProperty("attempts_in_the_dark",
                 std::to_string(attempts->begun_since(dark) - attempts->begun_since(back)));
  RecordProperty("attempts_after", std::to_string(attempts->begun_since(back)));
  RecordProperty("reconnect_ms", std::to_string(reconnect.count()));
}

}  // namespace
}  // namespace transport_e2e
