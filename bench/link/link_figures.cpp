/*
 * Turns the record of one run into its table row. A single pass over the phone's lines collects
 * receipts, stream items, answers and followed pages; the checks and timings are then derived from
 * those and from the desktop's samples and connections. Each broken rule adds a breach, and the
 * verdict on order is read from that list once the checks are through.
 */
#include "link_figures.hpp"

#include <algorithm>
#include <array>
#include <boost/json.hpp>
#include <map>
#include <set>

#include "common/percentile.hpp"
#include "phone_lines.hpp"

namespace link_bench {

namespace json = boost::json;

namespace {

// The stream's events, each once, in order: "tool.started" then "tool.completed" of the same
// call, item by item.
void check_stream(const std::vector<std::pair<StreamItem, double>>& items, LinkFigures& f,
                  std::vector<double>& latencies, double& first_sent, double& last_received) {
  // A call's stamp is kept from its started item, so the completed item is also timed from the
  // start of the call.
  std::map<std::string, double> sent_of_call;
  bool ordered = items.size() == kStreamEvents;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& [item, received] = items[i];
    // Even positions must hold starts and odd ones completions, with bursts counted in pairs: item
    // 6 must start burst 3.
    const bool started_expected = i % 2 == 0;
    if (item.started != started_expected) ordered = false;
    if (item.started) {
      if (item.burst != i / 2) ordered = false;
      if (item.agent_sent_ms) {
        sent_of_call[item.call_id] = *item.agent_sent_ms;
        // 0 means that no stamp has been seen yet; taking it into the minimum would keep the
        // result at 0.
        first_sent =
            first_sent == 0 ? *item.agent_sent_ms : std::min(first_sent, *item.agent_sent_ms);
      }
    } else if (i == 0 || items[i - 1].first.call_id != item.call_id) {
      ordered = false;
    }
    const auto sent = sent_of_call.find(item.call_id);
    // Items whose call had no stamp are left out of the latencies but still count as events.
    if (sent != sent_of_call.end()) latencies.push_back(received - sent->second);
    last_received = std::max(last_received, received);
  }
  f.stream_events = items.size();
  if (!ordered)
    f.breaches.push_back("stream: " + std::to_string(items.size()) + " of " +
                         std::to_string(kStreamEvents) + " events, not each once in order");
}

// Longest stretch in which the desktop had something pending and the phone heard nothing, as seen
// at the samples. With samples at 100, 120 and 140 ms, all pending, and a receipt at 110, the
// stretches are 0, 10 and 30, so the answer is 30.
double longest_silence(const std::vector<PendingSampler::Sample>& samples,
                       std::vector<double> receipts) {
  // The receipts are walked once with a cursor that moves forward, so they must be in time order.
  std::sort(receipts.begin(), receipts.end());
  double longest = 0;
  double last_heard = 0;
  std::optional<double> busy_since;
  std::size_t next = 0;
  for (const auto& sample : samples) {
    while (next < receipts.size() && receipts[next] <= sample.at_ms) last_heard = receipts[next++];
    if (sample.pending == 0) {
      // An empty queue ends the stretch, so quiet with nothing to send is not counted.
      busy_since.reset();
      continue;
    }
    if (!busy_since) busy_since = sample.at_ms;
    // The silence starts at the later of the two: the queue filling or the last event heard.
    longest = std::max(longest, sample.at_ms - std::max(*busy_since, last_heard));
  }
  return longest;
}

}  // namespace

LinkFigures link_figures(const LinkRecord& r) {
  LinkFigures f;
  // Both are next numbers to be given out, taken before and after the work: 12 and 50 mean 38
  // events.
  f.sent = static_cast<std::size_t>(r.next_sequence - r.first_sequence);

  std::vector<std::pair<StreamItem, double>> stream;
  std::vector<double> receipts;
  std::set<std::string> event_ids;
  std::array<std::size_t, kPhoneRequests> answers{};
  std::size_t stream_ends = 0;
  std::size_t created_ends = 0;
  std::optional<std::size_t> shown;
  bool pages_ordered = true;
  const json::value* last_page = nullptr;
  std::size_t issues = 0;
  for (const auto& line : r.lines) {
    if (const auto* issue = line.is_object() ? line.as_object().if_contains("issue") : nullptr) {
      // A conversation the phone created is a task its driver did not start.
      const bool foreign =
          issue->at("task_id") == kCreatedTask && issue->at("rule") == "unknown_task";
      issues += foreign ? 0 : 1;
    }
    const auto* event = event_of(line);
    if (event == nullptr) continue;
    ++f.received;
    const double at = received_at(line);
    receipts.push_back(at);
    if (!event_ids.insert(std::string(event->at("event_id").as_string())).second)
      f.breaches.push_back("event " + std::string(event->at("event_id").as_string()) + " twice");
    if (auto item = stream_item(*event)) stream.emplace_back(std::move(*item), at);
    stream_ends += is_terminal_of(*event, kStreamTask) ? 1 : 0;
    created_ends += is_terminal_of(*event, kCreatedTask) ? 1 : 0;
    if (const auto n = answered_request(*event)) ++answers[*n];
    if (const auto change = followed_change(*event)) {
      // The same change may be shown again; only a step back breaks the order.
      if (shown && *change < *shown) pages_ordered = false;
      shown = change;
      last_page = &line;
      const std::size_t last = r.durations.changes;
      // Only the first page with the last change sets the time, and only when all changes were
      // recorded, so that back() is the last one.
      if (*change == last && !f.last_page_ms && r.changes_ms.size() == last)
        f.last_page_ms = at - r.changes_ms.back();
    }
  }

  if (f.received != f.sent)
    f.breaches.push_back("received " + std::to_string(f.received) + " of " +
                         std::to_string(f.sent) + " events");
  std::vector<double> latencies;
  double first_sent = 0;
  double last_received = 0;
  check_stream(stream, f, latencies, first_sent, last_received);
  f.p50_ms = bench::percentile(latencies, 0.5);
  f.p95_ms = bench::percentile(latencies, 0.95);
  // Times are in milliseconds: 80 events over 4000 ms are 20 per second. The test also keeps the
  // divisor above zero.
  if (!stream.empty() && last_received > first_sent)
    f.events_per_second = stream.size() * 1000.0 / (last_received - first_sent);
  for (std::size_t n = 0; n < kPhoneRequests; ++n)
    if (answers[n] != 1)
      f.breaches.push_back(phone_request(n).id + " answered " + std::to_string(answers[n]) +
                           " times");
  if (stream_ends != 1)
    f.breaches.push_back("stream ended " + std::to_string(stream_ends) + " times");
  if (created_ends != 1)
    f.breaches.push_back("created task ended " + std::to_string(created_ends) + " times");
  if (!pages_ordered) f.breaches.push_back("followed pages out of order");
  if (issues > 0) f.breaches.push_back(std::to_string(issues) + " task rules broken");
  // Must stay after the last check that can add a breach.
  f.once_in_order = f.breaches.empty();
  f.nothing_pending = r.desktop_pending_end == 0 && r.phone_pending_end == 0;
  f.last_change_shown = shown;
  f.stream_completed = stream_ends == 1;
  if (last_page != nullptr)
    f.last_page_equal =
        followed_messages(*event_of(*last_page)) == json::value(followed_page(r.durations.changes));

  for (const auto& s : r.pending) f.max_pending = std::max(f.max_pending, s.pending);
  // Connections made during the set-up, before the work began, are not reconnects.
  for (const auto at : r.desktop_connections) f.reconnects += at >= r.start_ms ? 1 : 0;
  f.longest_silence_ms = longest_silence(r.pending, receipts);

  if (r.struck_ms) {
    for (const auto at : r.desktop_connections)
      if (at >= *r.struck_ms) {
        f.reconnected_after_strike_ms = at - *r.struck_ms;
        break;
      }
    // With a strike at 10000, a duration of 5000 and the next receipt at 15300, the link resumed
    // after 300 ms. The receipts are still in the order of the phone's lines, since
    // longest_silence sorted its own copy.
    const double back = *r.struck_ms + static_cast<double>(r.scenario.lasts.count());
    for (const auto at : receipts)
      if (at >= back) {
        f.resumed_after_return_ms = at - back;
        break;
      }
  }
  return f;
}

}  // namespace link_bench
