/*
 * Prints the outcome of a benchmark run to standard output as a table, a line of notes per
 * scenario and the goals judged yes or no. The figures arrive finished: the code here compares
 * them with limits and formats them, and takes them all by const reference. Goals tied to one
 * scenario find it by name, and their line is left out when that scenario was not run. With no
 * results the table, its legend and the notes fall away, but the opening line and the goals
 * heading are still printed.
 */
#include "report.hpp"

#include <cstdio>
#include <string>

#include "phone_lines.hpp"
#include "tenvora_remote_transport/link/timing.hpp"

namespace link_bench {

namespace {

// The goals' limits.
constexpr std::size_t kSlowPendingLimit = 8;
// These limits are compared in milliseconds, but the goal sentences in print_goals spell them out
// as fixed text ("within 5 s", "+ 5 s", "(1 s)", "within 2 s"). Changing a value here means
// changing its sentence too.
constexpr double kLastPageLimitMs = 5000;
constexpr double kReconnectMarginMs = 5000;
constexpr double kFirstBackoffStepMs = 1000;
constexpr double kStopLimitMs = 2000;

const char* yes_no(bool yes) {
  return yes ? "yes" : "no";
}

// A missing time means that the thing never happened, so it reads "never" rather than 0; 1234 ms
// reads "1.23 s".
std::string seconds(std::optional<double> ms) {
  if (!ms) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", *ms / 1000);
  return text;
}

std::string milliseconds(std::optional<double> ms) {
  if (!ms) return "never";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", *ms);
  return text;
}

// The pointer goes into the caller's vector and holds only as long as that vector is unchanged.
// Null means that the scenario was not part of this run, which print_goals takes as a reason to
// skip the goal.
const ScenarioResult* find(const std::vector<ScenarioResult>& results, const std::string& name) {
  for (const auto& r : results)
    if (r.record.scenario.name == name) return &r;
  return nullptr;
}

// The column widths repeat those of the heading in print_report, so the two format strings have to
// change together. The "once" column is yes only when order and delivery were right and nothing
// was left pending as well.
void print_row(const ScenarioResult& r) {
  const auto& f = r.figures;
  std::printf("%-30s %5zu %5zu %-6s %8.0f %8.0f %7.1f %8zu %10zu %9.1f %9s\n",
              r.record.scenario.description.c_str(), f.sent, f.received,
              f.once_in_order && f.nothing_pending ? "yes" : "no", f.p50_ms, f.p95_ms,
              f.events_per_second, f.max_pending, f.reconnects, f.longest_silence_ms / 1000,
              f.last_page_ms ? seconds(f.last_page_ms).c_str() : "never");
}

// Builds one line from parts that appear only when they have something to tell; the stream count
// comes last without a condition and ends the line.
void print_note(const ScenarioResult& r) {
  const auto& f = r.figures;
  const auto& rec = r.record;
  std::printf("  %s (load %.1f):", rec.scenario.name.c_str(), r.load);
  if (!rec.finished) std::printf(" not all of the work arrived;");
  for (const auto& breach : f.breaches) std::printf(" %s;", breach.c_str());
  if (!f.nothing_pending)
    std::printf(" pending at the end: desktop %zu, phone %zu;", rec.desktop_pending_end,
                rec.phone_pending_end);
  // Change 0 is the conversation as it was set up, and it is also what is printed when no change
  // shown was recorded.
  if (!f.last_page_equal)
    std::printf(" the phone's page stopped at change %zu of %zu;", f.last_change_shown.value_or(0),
                rec.durations.changes);
  if (!rec.switches_used.empty())
    std::printf(" relay switches acted %s;", rec.switches_used.c_str());
  // The casts match the %llu conversions whatever integer type the counters have.
  if (rec.packets)
    std::printf(" packets to the relay %llu (%llu dropped), from it %llu (%llu dropped);",
                static_cast<unsigned long long>(rec.packets->to_port.seen),
                static_cast<unsigned long long>(rec.packets->to_port.dropped),
                static_cast<unsigned long long>(rec.packets->from_port.seen),
                static_cast<unsigned long long>(rec.packets->from_port.dropped));
  if (rec.unsent_bytes)
    std::printf(" %zu bytes unsent in the desktop's socket 5 s after the strike;",
                *rec.unsent_bytes);
  if (f.reconnected_after_strike_ms)
    std::printf(" first desktop connection %s after the strike;",
                seconds(f.reconnected_after_strike_ms).c_str());
  // After a reconnect the switch's end, which took only the old connection, tells nothing.
  if (rec.struck_ms && !f.reconnected_after_strike_ms)
    std::printf(" first event %s after the switch's end;",
                seconds(f.resumed_after_return_ms).c_str());
  std::printf(" stream %zu events\n", f.stream_events);
}

void print_goals(const std::vector<ScenarioResult>& results,
                 const std::optional<StopInStall>& stop) {
  // The silence limit is read from a default-built TransportTiming, so the stall goal moves along
  // with the transport's own default.
  const tenvora_remote_transport::TransportTiming timing;
  const double silence_ms = static_cast<double>(timing.silence_limit().count());
  std::printf("goals:\n");
  if (const auto* slow = find(results, "slow"))
    std::printf("  slow link, frames pending never above %zu: %s (most %zu)\n", kSlowPendingLimit,
                yes_no(slow->figures.max_pending <= kSlowPendingLimit), slow->figures.max_pending);
  for (const auto& r : results) {
    const auto& f = r.figures;
    // The time is tested for presence before it is read. A quick last page is not enough: it must
    // also equal the final one.
    const bool met = f.last_page_equal && f.last_page_ms && *f.last_page_ms <= kLastPageLimitMs;
    std::printf(
        "  %s, the phone's view equals the final page within 5 s of the last change: %s "
        "(%s%s)\n",
        r.record.scenario.name.c_str(), yes_no(met), seconds(f.last_page_ms).c_str(),
        f.last_page_equal ? "" : ", not the final page");
  }
  for (const char* name : {"stall", "stall-stream"}) {
    const auto* stall = find(results, name);
    if (stall == nullptr) continue;
    const auto& f = stall->figures;
    const double limit = silence_ms + kReconnectMarginMs;
    const bool met = f.reconnected_after_strike_ms && *f.reconnected_after_strike_ms <= limit;
    // A stall that ends before the limit can't show that the transport gave up the connection in
    // time, so no verdict is printed. With a silence limit of 30 s, say, the limit here is 35 s,
    // and a 20 s stall is reported as not shown.
    const bool shown = static_cast<double>(stall->record.scenario.lasts.count()) > limit;
    std::printf(
        "  %s, the stalled connection aborted and reconnected within the silence limit "
        "+ 5 s (%.0f s): %s (%s)\n",
        name, limit / 1000, shown ? yes_no(met) : "not shown, the stall is shorter",
        seconds(f.reconnected_after_strike_ms).c_str());
  }
  if (const auto* dark = find(results, "blackhole")) {
    const auto& f = dark->figures;
    // Without a recorded resumption the goal fails; exactly 1000 ms still meets it.
    const bool resumed =
        f.resumed_after_return_ms && *f.resumed_after_return_ms <= kFirstBackoffStepMs;
    std::printf(
        "  blackhole, delivering again within one back-off step (1 s) of the link's return "
        "and the task completed on the phone: %s (%s after the return, %zu reconnects, "
        "task %s)\n",
        yes_no(resumed && f.stream_completed), seconds(f.resumed_after_return_ms).c_str(),
        f.reconnects, f.stream_completed ? "completed" : "not completed");
  }
  bool all = !results.empty();
  std::string failed;
  for (const auto& r : results) {
    const bool met = r.figures.once_in_order && r.figures.nothing_pending;
    all = all && met;
    if (!met) failed += " " + r.record.scenario.name;
  }
  // Each name was added with a space before it, so two failures read " (not in: slow stall)".
  if (!failed.empty()) failed = " (not in:" + failed + ")";
  if (!results.empty())
    std::printf(
        "  every event exactly once and nothing pending at the end of every scenario: %s%s\n",
        yes_no(all), failed.c_str());
  // A worker that never ended fails the goal and reads "never", while an unknown count of unsent
  // bytes is printed as 0.
  if (stop)
    std::printf(
        "  remote_set_enabled(false) during a stall ends the worker within 2 s: %s (%s; "
        "set_enabled returned after %.1f ms; the page's write blocked for %.1f s, %zu "
        "bytes unsent)\n",
        yes_no(stop->worker_ended_ms && *stop->worker_ended_ms <= kStopLimitMs),
        milliseconds(stop->worker_ended_ms).c_str(), stop->switched_ms, stop->pending_for_ms / 1000,
        stop->unsent_bytes.value_or(0));
}

}  // namespace

void print_report(const std::vector<ScenarioResult>& results,
                  const std::optional<StopInStall>& stop, double load_before, double load_after) {
  // The opening line takes the number of changes from the first scenario to speak for the run;
  // front() may not be called on an empty vector, hence the test.
  const std::size_t changes = results.empty() ? 0 : results.front().record.durations.changes;
  std::printf(
      "phone link on bad networks: a task streaming %zu events, a followed conversation of "
      "%zu messages (about 47 KB a page) changed every second %zu times, %zu requests; load "
      "average %.1f before, %.1f after\n",
      kStreamEvents, kPageMessages, changes, kPhoneRequests, load_before, load_after);
  if (!results.empty()) {
    std::printf("%-30s %5s %5s %-6s %8s %8s %7s %8s %10s %9s %9s\n", "scenario", "sent", "recv",
                "once", "p50 ms", "p95 ms", "ev/s", "pending", "reconnects", "silence s",
                "last page");
    for (const auto& r : results) print_row(r);
    std::printf(
        "sent/recv: desktop events sealed for the phone and handed up by it; once: every event "
        "exactly once and in order, each request answered once, nothing pending at the end; "
        "p50/p95, ev/s: the stream's events, from the agent server's stamp to the phone; "
        "pending: the most frames the desktop held; reconnects: desktop upgrades the relay "
        "accepted during the work; silence: the longest time the phone got no event while the "
        "desktop had one pending; last page: from the last change to the phone's page showing "
        "it\n");
    for (const auto& r : results) print_note(r);
  }
  print_goals(results, stop);
}

}  // namespace link_bench
