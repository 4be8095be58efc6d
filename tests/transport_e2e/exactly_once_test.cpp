#include <gtest/gtest.h>

#include <stdlib.h>

#include <boost/json.hpp>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "support/e2e_host.hpp"
#include "support/numbered_phone_event.hpp"

namespace transport_e2e {
namespace {

namespace json = boost::json;
using tenvora_remote::protocol::MessageDelta;
using tenvora_remote::protocol::RemoteEvent;
using tenvora_remote::protocol::TaskCreate;

constexpr int kEvents = 50;

// What the desktop's router was handed, in order.
struct Routed {
  std::mutex mutex;
  std::vector<std::string> contents;

  std::size_t size() {
    std::lock_guard lock(mutex);
    return contents.size();
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return contents;
  }
};

tenvora_remote_transport::Router recording_router(std::shared_ptr<Routed> routed) {
  return [routed](tenvora_remote_transport::RouteContext&,
                  const RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    const auto* create = std::get_if<TaskCreate>(&event.payload.value);
    if (create == nullptr)
      co_return tenvora::fail(tenvora::ErrorKind::Refused, "not a numbered phone event");
    std::lock_guard lock(routed->mutex);
    routed->contents.push_back(create->content);
    co_return tenvora::Result<void>();
  };
}

std::vector<std::string> numbered(const std::string& who) {
  std::vector<std::string> out;
  for (int n = 1; n <= kEvents; ++n) out.push_back(who + " " + std::to_string(n));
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

// One relay switch, the way it is set: a row of the table below.
struct Switch {
  std::string name;    // the row's name in the test's output
  std::string faults;  // the body of POST /__control/faults
};

void PrintTo(const Switch& s, std::ostream* out) {
  *out << s.name;
}

// Where remote.json lives for a row: on a memory-backed file system where there is one, since the
// table is about delivery and the synced saves of each frame would dominate its time.
class StateDir {
 public:
  StateDir() {
    const std::filesystem::path memory = "/dev/shm";
    const auto base =
        std::filesystem::is_directory(memory) ? memory : std::filesystem::temp_directory_path();
    std::string pattern = (base / "tenvora-e2e-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~StateDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  StateDir(const StateDir&) = delete;
  StateDir& operator=(const StateDir&) = delete;
  // Empty when none could be made: the host then uses a temporary folder of its own.
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ExactlyOnce : public ::testing::TestWithParam<Switch> {};

// Both sides send 50 numbered events, interleaved, while the relay misbehaves once (or, for the
// switches that act on every occasion, all along): the router sees each phone event once and in
// order, the phone hands up each desktop event once and in order, and at the end remote.json holds
// no pending frame and counters that match what the relay took from each side.
TEST_P(ExactlyOnce, EveryEventArrivesOnceAndInOrderBothWays) {
  auto routed = std::make_shared<Routed>();
  const StateDir state_dir;
  E2eHostOptions extras;
  extras.state_dir = state_dir.path();
  extras.phone_heartbeat_ms = 200;
  E2eHost host(
      [&](tenvora_remote_transport::TransportOptions& options) {
        options.router = recording_router(routed);
        options.timing.heartbeat = std::chrono::milliseconds(200);
        options.timing.pause_unit = std::chrono::milliseconds(10);
        options.timing.reliable_retry = std::chrono::milliseconds(10);
      },
      extras);
  auto& phone = host.phone();
  auto& app = host.app();
  ASSERT_FALSE(phone.wait_for([](const json::value& l) { return has(l, "connected"); }).is_null())
      << phone.transcript();
  E2eHost::relay().faults(app, GetParam().faults);

  // The desktop can seal nothing for the phone before its first frame.
  const auto counted = [&](std::uint64_t n) {
    return remote_test::eventually([&] { return host.device().last_incoming_sequence >= n; });
  };
  phone.send(numbered_phone_event(1));
  ASSERT_TRUE(counted(1)) << phone.transcript();
  for (int n = 1; n <= kEvents; ++n) {
    auto queued = host.queue("s1", MessageDelta{"T", "S", "desktop " + std::to_string(n)});
    ASSERT_TRUE(queued.ok()) << queued.error();
    if (n < kEvents) phone.send(numbered_phone_event(n + 1));
    // The phone stays at most one event ahead, so each side's frames keep carrying fresh
    // acknowledgements of the other's, which is all that releases a frame whose acceptance the
    // relay withheld or delivers one it skipped.
    ASSERT_TRUE(counted(n)) << "phone event " << n << " was never counted\n" << phone.transcript();
  }

  const auto deltas = [&] {
    std::vector<std::string> out;
    for (const auto& e : phone.values("event"))
      if (e.at("type") == "message.delta")
        out.emplace_back(e.at("payload").at("delta").as_string());
    return out;
  };
  ASSERT_TRUE(remote_test::eventually([&] { return deltas().size() >= kEvents; }))
      << phone.transcript();

  json::value route;
  const auto settled = remote_test::eventually([&] {
    const auto links = E2eHost::relay().control(app, "GET", "/__control/links");
    for (const auto& r : links.at("routes").as_array())
      if (r.at("route_id").as_string() == host.route_id()) route = r;
    return !route.is_null() && host.saved_device().pending.empty() &&
           all_acknowledged(route.at("from").at("desktop").at("frames")) &&
           all_acknowledged(route.at("from").at("mobile").at("frames"));
  });
  ASSERT_TRUE(settled) << json::serialize(route) << "\n" << phone.transcript();

  EXPECT_EQ(routed->all(), numbered("phone"));
  EXPECT_EQ(deltas(), numbered("desktop")) << phone.transcript();

  // Besides its 50, the desktop tells the phone its own name and presence; every frame it counted
  // was taken once by the relay and handed up once by the phone.
  const auto saved = host.saved_device();
  const auto sent = saved.next_outgoing_sequence - 1;
  EXPECT_EQ(saved.last_incoming_sequence, std::uint64_t(kEvents));
  EXPECT_EQ(sequences(route.at("from").at("mobile").at("frames")), one_to(kEvents));
  EXPECT_EQ(sequences(route.at("from").at("desktop").at("frames")), one_to(sent));
  EXPECT_EQ(phone.values("event").size(), sent) << phone.transcript();
  EXPECT_GE(sent, std::uint64_t(kEvents));
  EXPECT_LE(sent, std::uint64_t(kEvents) + 4);
  EXPECT_TRUE(phone.values("issue").empty()) << phone.transcript();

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
