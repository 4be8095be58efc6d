/*
 * Runs a two-way exchange of numbered events and checks that each side got the other's exactly
 * once and in order. A test calls wait_for_phone(), then begin(), then exchange_to() or queue_to()
 * up to the last event, and finally expect_each_once_in_order(). next_ remembers the desktop's
 * next number between calls, so the stages continue one another. The final check compares four
 * views: the router's record, the phone's output, the saved device and the relay's frames.
 */
#include "support/numbered_exchange.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "support/numbered_phone_event.hpp"

namespace transport_e2e {

namespace json = boost::json;
using tenvora_remote::protocol::MessageDelta;

namespace {

std::vector<std::string> numbered(const std::string& who, int events) {
  std::vector<std::string> out;
  for (int n = 1; n <= events; ++n) out.push_back(who + " " + std::to_string(n));
  return out;
}

std::vector<std::uint64_t> sequences(const json::value& frames) {
  std::vector<std::uint64_t> out;
  for (const auto& f : frames.as_array())
    out.push_back(f.at("sequence").to_number<std::uint64_t>());
  return out;
}

std::vector<std::uint64_t> one_to(std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = 1; s <= last; ++s) out.push_back(s);
  return out;
}

bool all_acknowledged(const json::value& frames) {
  for (const auto& f : frames.as_array())
    if (!f.at("acknowledged").as_bool()) return false;
  return true;
}

// The heartbeat matches the 200 ms set for the desktop below. Only the folder's path is passed on,
// so the StateDir must outlive the host.
E2eHostOptions memory_backed(const StateDir& state_dir) {
  E2eHostOptions extras;
  extras.state_dir = state_dir.path();
  extras.phone_heartbeat_ms = 200;
  return extras;
}

}  // namespace

// host_ starts its worker while being constructed, so routed_ and state_dir_ must already be
// initialised by then. The caller's adjust comes last and can override the router and timings
// chosen here.
NumberedExchange::NumberedExchange(int events, const E2eHost::Adjust& adjust)
    : events_(events),
      host_(
          [&](tenvora_remote_transport::TransportOptions& options) {
            options.router = recording_router(routed_);
            options.timing.heartbeat = std::chrono::milliseconds(200);
            options.timing.pause_unit = std::chrono::milliseconds(10);
            options.timing.reliable_retry = std::chrono::milliseconds(10);
            if (adjust) adjust(options);
          },
          memory_backed(state_dir_)) {}

void NumberedExchange::wait_for_phone() {
  auto& phone = host_.phone();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();
}

// Phone event 1 is sent alone; send_to() sends the later ones, each after the desktop event
// numbered one lower.
void NumberedExchange::begin() {
  auto& phone = host_.phone();
  phone.send(numbered_phone_event(1));
  ASSERT_TRUE(counted(1)) << phone.transcript();
}

void NumberedExchange::exchange_to(int last) {
  send_to(last, true);
}

void NumberedExchange::queue_to(int last) {
  send_to(last, false);
}

// Comparing a sequence with an event number works because each phone event takes one frame,
// numbered from 1. "At least" is needed since the phone may already be one ahead.
bool NumberedExchange::counted(int n) {
  return remote_test::eventually(
      [&] { return host_.device().last_incoming_sequence >= std::uint64_t(n); });
}

// With 3 events in all, send_to(3, true) goes: desktop 1, phone 2, await 1; desktop 2, phone 3,
// await 2; desktop 3, await 3. Without waiting, the same events are queued at once. A failed
// assertion leaves next_ on the event that failed.
void NumberedExchange::send_to(int last, bool wait) {
  auto& phone = host_.phone();
  for (; next_ <= last; ++next_) {
    const int n = next_;
    auto queued = host_.queue("s1", MessageDelta{"T", "S", "desktop " + std::to_string(n)});
    ASSERT_TRUE(queued.ok()) << queued.error();
    if (n < events_) phone.send(numbered_phone_event(n + 1));
    if (!wait) continue;
    // The phone stays at most one event ahead, so each side's frames keep carrying fresh
    // acknowledgements of the other's, which is all that releases a frame whose acceptance the
    // relay withheld or delivers one it skipped.
    ASSERT_TRUE(counted(n)) << "phone event " << n << " was never counted\n" << phone.transcript();
  }
}

void NumberedExchange::expect_each_once_in_order() {
  auto& phone = host_.phone();
  auto& app = host_.app();
  const auto deltas = [&] {
    std::vector<std::string> out;
    for (const auto& e : phone.values("event"))
      if (e.at("type") == "message.delta")
        out.emplace_back(e.at("payload").at("delta").as_string());
    return out;
  };
  // Waits for "at least", so a duplicate ends the wait and then shows up in the exact comparison
  // below.
  ASSERT_TRUE(remote_test::eventually([&] { return deltas().size() >= std::size_t(events_); }))
      << phone.transcript();

  json::value route;
  // Delivery alone is not the end: acknowledgements may still be under way. Comparing starts once
  // the saved device has nothing pending and the relay shows both directions acknowledged. `route`
  // keeps the last poll's copy, used by the checks below and by the failure message.
  const auto settled = remote_test::eventually([&] {
    const auto links = E2eHost::relay().control(app, "GET", "/__control/links");
    for (const auto& r : links.at("routes").as_array())
      if (r.at("route_id").as_string() == host_.route_id()) route = r;
    return !route.is_null() && host_.saved_device().pending.empty() &&
           all_acknowledged(route.at("from").at("desktop").at("frames")) &&
           all_acknowledged(route.at("from").at("mobile").at("frames"));
  });
  ASSERT_TRUE(settled) << json::serialize(route) << "\n" << phone.transcript();

  EXPECT_EQ(routed_->all(), numbered("phone", events_));
  EXPECT_EQ(deltas(), numbered("desktop", events_)) << phone.transcript();

  // Besides its own, the desktop tells the phone its name and presence; every frame it counted
  // was taken once by the relay and handed up once by the phone.
  const auto saved = host_.saved_device();
  // The saved value is the next number to use, so the last one sent is one less. For 10 events,
  // `sent` may be 10 to 14, the extra frames being the desktop's own notices, while the phone's
  // count must be exactly 10.
  const auto sent = saved.next_outgoing_sequence - 1;
  const auto events = std::uint64_t(events_);
  EXPECT_EQ(saved.last_incoming_sequence, events);
  EXPECT_EQ(sequences(route.at("from").at("mobile").at("frames")), one_to(events));
  EXPECT_EQ(sequences(route.at("from").at("desktop").at("frames")), one_to(sent));
  EXPECT_EQ(phone.values("event").size(), sent) << phone.transcript();
  EXPECT_GE(sent, events);
  EXPECT_LE(sent, events + 4);
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();
}

}  // namespace transport_e2e
