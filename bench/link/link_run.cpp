#include "link_run.hpp"

#include <array>
#include <boost/json.hpp>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/timed_saves.hpp"
#include "phone_lines.hpp"
#include "phone_tally.hpp"
#include "phone_work.hpp"
#include "socket_queue.hpp"
#include "support/e2e_host.hpp"
#include "support/phone_tasks.hpp"
#include "support/relay_record.hpp"
#include "support/state_dir.hpp"

namespace link_bench {

namespace json = boost::json;
using namespace std::chrono_literals;
using transport_e2e::E2eHost;
using Clock = std::chrono::steady_clock;

namespace {

// How often the work's loop looks at the clock and the phone.
constexpr auto kTick = 10ms;
// A link quiet this long is done with what it was given; this long, and it is stuck.
constexpr auto kQuietEnough = 2s;
constexpr auto kStuck = 30s;
// The blackhole strikes once the phone holds this many of the stream's events.
constexpr std::size_t kMidStream = 40;

// Nothing pending on the desktop and everything it sealed handed up by the phone.
bool quiet(E2eHost& host, const Progress& progress) {
  const auto device = host.service()->core()->device(host.route_id());
  return device && device->pending.empty() && progress.events + 1 == device->next_outgoing_sequence;
}

bool work_done(const Progress& p, std::size_t last_change) {
  for (const auto answers : p.answers)
    if (answers == 0) return false;
  return p.stream_ended && p.created_ended && p.followed_change == last_change;
}

// True once `done` holds and the link has been quiet (nothing new sealed, nothing pending,
// everything handed up) for a moment; false after `limit`, or once it has been quiet for long
// without `done`: nothing more is coming.
template <typename Done>
bool settle(E2eHost& host, PhoneTally& tally, Done done, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  auto since = Clock::now();
  std::uint64_t sealed = 0;
  while (Clock::now() < give_up) {
    const auto& progress = tally.update();
    const auto device = host.service()->core()->device(host.route_id());
    const std::uint64_t next = device ? device->next_outgoing_sequence : 0;
    const auto quiet_for = Clock::now() - since;
    if (!quiet(host, progress) || next != sealed) {
      since = Clock::now();
      sealed = next;
    } else if (done(progress) && quiet_for >= kQuietEnough) {
      return true;
    } else if (quiet_for >= kStuck) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The changes at which the three requests go: 4, 9 and 14 s into a full run.
std::array<std::size_t, kPhoneRequests> request_changes(std::size_t changes) {
  return {std::max<std::size_t>(4, changes / 12), std::max<std::size_t>(5, changes / 6),
          std::max<std::size_t>(6, changes / 4)};
}

// Waits, within `limit`, until the desktop holds frames for the phone, or none.
void wait_for_pending(E2eHost& host, bool some, std::chrono::milliseconds limit) {
  const auto give_up = Clock::now() + limit;
  while (Clock::now() < give_up) {
    const auto device = host.service()->core()->device(host.route_id());
    if (device && device->pending.empty() != some) return;
    std::this_thread::sleep_for(5ms);
  }
}

// The changes, the stream, the requests and the strike on their schedule, until the last change
// is made and the last request sent.
void run_work(E2eHost& host, PhoneWork& work, PhoneTally& tally, LinkRecord& record) {
  const auto& scenario = record.scenario;
  const auto changes = record.durations.changes;
  const auto strike = [&] {
    E2eHost::relay().faults(host.app(), scenario.struck);
    record.struck_ms = bench::now_ms();
  };
  const auto requests_at = request_changes(changes);
  const auto t0 = Clock::now();
  std::size_t change = 0;
  std::size_t requests = 0;
  bool streaming = false;
  while (change < changes || requests < kPhoneRequests) {
    if (change < changes && Clock::now() >= t0 + change * 1s) {
      ++change;
      const bool before_page = scenario.strike == Scenario::Strike::BeforePage && change == 2;
      if (before_page) {
        wait_for_pending(host, false, 2s);
        strike();
      }
      record.changes_ms.push_back(bench::now_ms());
      work.seed_change(change);
      // The page goes into the window before anything of the stream can.
      if (before_page) wait_for_pending(host, true, 3s);
    }
    if (!streaming && change >= 3) {
      work.start_stream();
      streaming = true;
    }
    if (requests < kPhoneRequests && change >= requests_at[requests]) work.send_request(requests++);
    if (scenario.strike == Scenario::Strike::MidStream && !record.struck_ms &&
        tally.update().stream_events >= kMidStream)
      strike();
    if (record.struck_ms && !record.unsent_bytes && bench::now_ms() >= *record.struck_ms + 5000)
      record.unsent_bytes = unsent_bytes_to(transport_e2e::relay_port());
    std::this_thread::sleep_for(kTick);
  }
}

// The relay's and the kernel's records, then the switches and the filter lifted.
void read_records(E2eHost& host, std::optional<netns_test::PortFilter>& filter,
                  LinkRecord& record) {
  auto& app = host.app();
  auto& relay = E2eHost::relay();
  // Counted before the switches are lifted: setting them anew starts the counts again.
  if (filter) {
    auto counts = filter->counts();
    if (counts) record.packets = *counts;
    (void)filter->clear();
  }
  if (!record.scenario.from_start.empty() || !record.scenario.struck.empty()) {
    record.switches_used =
        json::serialize(relay.control(app, "GET", "/__control/faults").at("used"));
    relay.faults(app, "{}");
  }
  record.desktop_connections = transport_e2e::accepted_desktop_connections(app);
}

}  // namespace

LinkRecord run_scenario(const Scenario& scenario, const Durations& durations) {
  const transport_e2e::StateDir state;
  transport_e2e::E2eHostOptions extras;
  extras.state_dir = state.path();
  extras.stamp_receipts = true;
  E2eHost host([](auto& options) { transport_e2e::with_phone_tasks(options); }, extras);
  PhoneWork work(host);
  work.set_up();
  PhoneTally tally(host.phone());
  const auto anything = [](const Progress&) { return true; };
  if (!settle(host, tally, anything, 30s))
    throw std::runtime_error("the set-up did not settle:\n" + host.phone().transcript());

  LinkRecord record;
  record.scenario = scenario;
  record.durations = durations;
  record.first_sequence = host.device().next_outgoing_sequence;
  const std::size_t first_line = host.phone().count();
  record.start_ms = bench::now_ms();
  PendingSampler sampler(host.service()->core(), host.route_id(), 20ms);

  std::optional<netns_test::PortFilter> filter;
  if (scenario.loss_percent > 0) {
    auto opened = netns_test::PortFilter::open(transport_e2e::relay_port());
    if (!opened) throw std::runtime_error("packet filter: " + opened.error());
    filter.emplace(std::move(*opened));
    auto dropping = filter->drop_percent(scenario.loss_percent);
    if (!dropping) throw std::runtime_error("packet filter: " + dropping.error());
  }
  if (!scenario.from_start.empty()) E2eHost::relay().faults(host.app(), scenario.from_start);
  run_work(host, work, tally, record);

  const auto all_done = [&](const Progress& p) { return work_done(p, durations.changes); };
  record.finished = settle(host, tally, all_done, durations.changes >= 60 ? 240s : 120s);
  const auto device = host.device();
  record.next_sequence = device.next_outgoing_sequence;
  record.desktop_pending_end = device.pending.size();
  record.pending = sampler.samples();
  read_records(host, filter, record);
  const auto counters = host.phone().ask(json::parse(R"({"counters":true})"), "counters");
  if (!counters.is_null())
    record.phone_pending_end = counters.at("pending").to_number<std::size_t>();
  const auto lines = host.phone().lines();
  record.lines.assign(lines.begin() + static_cast<std::ptrdiff_t>(first_line), lines.end());
  return record;
}

}  // namespace link_bench
