/*
 * Measures how long switching the desktop's remote access off takes while a write to the relay is
 * stuck. The order of the steps matters: set-up until no frame is pending, the stall, the change,
 * a wait, the switch-off, and the stall's end last. The two waits on pending frames throw when
 * they run out, because the later figures would mean nothing; the wait for the worker leaves its
 * figure empty instead.
 */
#include "stop_in_stall.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "common/timed_saves.hpp"
#include "phone_work.hpp"
#include "socket_queue.hpp"
#include "support/e2e_host.hpp"
#include "support/phone_tasks.hpp"
#include "support/relay_record.hpp"
#include "support/state_dir.hpp"

namespace link_bench {

using namespace std::chrono_literals;
using transport_e2e::E2eHost;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for the page's write to have filled both sockets' buffers and be waiting.
constexpr auto kStuckFor = 3s;

// A device the core does not know counts as having nothing pending.
std::size_t pending_frames(E2eHost& host) {
  const auto device = host.service()->core()->device(host.route_id());
  return device ? device->pending.size() : 0;
}

// Tests the condition before the clock, so it is tested at least once, and once more after the
// last sleep.
template <typename Pred>
bool poll(Pred done, std::chrono::milliseconds limit, std::chrono::milliseconds every) {
  const auto give_up = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > give_up) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace

StopInStall measure_stop_in_stall() {
  const transport_e2e::StateDir state;
  transport_e2e::E2eHostOptions extras;
  extras.state_dir = state.path();
  extras.stamp_receipts = true;
  E2eHost host([](auto& options) { transport_e2e::with_phone_tasks(options); }, extras);
  auto& app = host.app();
  PhoneWork work(host);
  work.set_up();
  if (!poll([&] { return pending_frames(host) == 0; }, 10s, 5ms))
    throw std::runtime_error("the set-up left frames pending");

  // The stall first, then the change, so the page is written into the stalled socket.
  E2eHost::relay().faults(app, R"({"link.stall":{"role":"desktop"}})");
  work.seed_change(1);
  if (!poll([&] { return pending_frames(host) > 0; }, 10s, 5ms))
    throw std::runtime_error("the changed page was never queued");
  // Read up to one poll step after the page was queued, so pending_for_ms can come out a few
  // milliseconds short.
  const double queued_ms = bench::now_ms();
  std::this_thread::sleep_for(kStuckFor);

  StopInStall out;
  out.unsent_bytes = unsent_bytes_to(transport_e2e::relay_port());
  out.pending_for_ms = bench::now_ms() - queued_ms;
  // Both durations count from here, so worker_ended_ms includes the time set_enabled took.
  const auto called = Clock::now();
  const auto switched = app.run(host.service()->set_enabled(app, false));
  out.switched_ms = std::chrono::duration<double, std::milli>(Clock::now() - called).count();
  if (!switched) throw std::runtime_error("set_enabled(false): " + switched.error());
  if (poll([&] { return host.service()->worker_count() == 0; }, 10s, 1ms))
    out.worker_ended_ms = std::chrono::duration<double, std::milli>(Clock::now() - called).count();
  // Sent only now, so that the stall lasts through both measurements.
  E2eHost::relay().faults(app, "{}");
  return out;
}

}  // namespace link_bench
