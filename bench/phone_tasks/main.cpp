// bench_phone_tasks: phone-task events end to end — the development agent server's burst step,
// the application's remote service, router and route worker, the development relay and the phone's
// command line — for a tool step and for 8 KiB deltas (each flushed at once), as events per second
// and the median and 99th-percentile latency from the agent server's message to the frame's
// arrival at the phone; beside the same number and size of frames pushed through the same relay
// by bare WebSocket clients with one frame in flight plus one bare loopback hop for the agent
// server's leg (bare_relay.mjs), as ratios; and how much of the desktop's time the saves of
// remote.json take while the events flow.
//   tenvora_phone_tasks_bench [items per burst, default 200] [folder of remote.json, default a
//   fresh temporary folder; e.g. /dev/shm to see the run without disk syncs]
#include <algorithm>
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include <tenvora/build_paths.hpp>
#include "common/fresh_folder.hpp"
#include "common/json_command.hpp"
#include "common/percentile.hpp"
#include "common/timed_saves.hpp"
#include "support/phone_tasks.hpp"
#include "support/task_session.hpp"

namespace {

namespace json = boost::json;
using transport_e2e::E2eHost;

using bench::TimedSaves;

struct Figures {
  std::size_t events = 0;
  double window_ms = 0;  // from the first message sent to the last frame's arrival
  std::vector<double> latencies_ms;
  double mean_frame_bytes = 0;

  double per_second() const { return window_ms > 0 ? events * 1000.0 / window_ms : 0; }
  double percentile(double p) const { return bench::percentile(latencies_ms, p); }
};

// The agent server's send time of a burst event as the phone got it, or nothing for another event.
std::optional<double> sent_at(const json::object& event, std::map<std::string, double>& calls) {
  const auto& type = event.at("type").as_string();
  const auto& payload = event.at("payload").as_object();
  if (type == "message.delta") {
    // "burst <i> <unix ms> …"
    const std::string text(payload.at("delta").as_string());
    if (text.rfind("burst ", 0) != 0) return std::nullopt;
    const auto second = text.find(' ', 6);
    return std::stod(text.substr(second + 1));
  }
  if (type != "tool.started" && type != "tool.completed") return std::nullopt;
  const std::string call(payload.at("call_id").as_string());
  if (type == "tool.started") {
    const auto input = json::parse(payload.at("input_json").as_string());
    const auto* at = input.as_object().if_contains("sent_at_ms");
    if (!at) return std::nullopt;
    calls[call] = at->to_number<double>();
    return calls[call];
  }
  if (type == "tool.completed" && calls.count(call)) return calls[call];
  return std::nullopt;
}

struct DesktopRun {
  Figures figures;
  std::vector<TimedSaves::Save> saves;
};

DesktopRun run_desktop(E2eHost& host, const TimedSaves& saves, const std::string& task_id,
                       const std::string& burst) {
  host.agent().script(R"({"steps":[{"burst":)" + burst + "}]}");
  const auto from = host.phone().count();
  transport_e2e::TaskSession task(host, task_id);
  task.start("Run the burst");
  const auto terminal = host.phone().wait_for(
      [&](const json::value& l) {
        return transport_e2e::has(l, "terminal") &&
               l.at("terminal").at("task_id") == task_id.c_str();
      },
      from, std::chrono::minutes(5));
  if (terminal.is_null()) throw std::runtime_error("no end of " + task_id);

  DesktopRun run;
  auto& f = run.figures;
  std::map<std::string, double> calls;
  double first = 0, last = 0, bytes = 0;
  const auto lines = host.phone().lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    const auto* line = lines[i].if_object();
    if (!line || !line->contains("event")) continue;
    const auto& event = line->at("event").as_object();
    const auto* id = event.at("payload").as_object().if_contains("task_id");
    if (!id || *id != task_id.c_str()) continue;
    const auto sent = sent_at(event, calls);
    if (!sent) continue;
    const double received = line->at("received_at_ms").to_number<double>();
    f.latencies_ms.push_back(received - *sent);
    bytes += line->at("frame_bytes").to_number<double>();
    first = f.events == 0 ? *sent : std::min(first, *sent);
    last = std::max(last, received);
    ++f.events;
  }
  if (f.events == 0) throw std::runtime_error("no burst events in " + task_id);
  f.window_ms = last - first;
  f.mean_frame_bytes = bytes / f.events;
  run.saves = saves.between(first, last);
  return run;
}

Figures run_bare(std::size_t count, double frame_bytes, std::size_t agent_bytes) {
  const std::string command =
      std::string("node ") + build_paths::source_dir() +
      "/bench/phone_tasks/bare_relay.mjs --origin=" + E2eHost::relay().origin() +
      " --ca=" + build_paths::source_dir() +
      "/tools/dev-relay/certs/ca.pem --count=" + std::to_string(count) +
      " --frame-bytes=" + std::to_string(std::lround(frame_bytes)) +
      " --agent-bytes=" + std::to_string(agent_bytes);
  const auto result = bench::run_json_command(command).as_object();
  Figures f;
  f.events = count;
  f.window_ms = result.at("window_ms").to_number<double>();
  for (const auto& v : result.at("latencies_ms").as_array())
    f.latencies_ms.push_back(v.to_number<double>());
  f.mean_frame_bytes = frame_bytes;
  return f;
}

void report(const char* name, const DesktopRun& desktop, const Figures& bare) {
  const auto& d = desktop.figures;
  std::printf("%-16s %6zu %7.0f B | %8.0f %8.2f %8.2f | %8.0f %8.2f %8.2f | %6.2fx %6.2fx %6.2fx\n",
              name, d.events, d.mean_frame_bytes, d.per_second(), d.percentile(0.5),
              d.percentile(0.99), bare.per_second(), bare.percentile(0.5), bare.percentile(0.99),
              bare.per_second() / d.per_second(), d.percentile(0.5) / bare.percentile(0.5),
              d.percentile(0.99) / bare.percentile(0.99));
}

void report_saves(const char* name, const DesktopRun& desktop, const Figures& bare) {
  const auto& d = desktop.figures;
  double saving = 0;
  for (const auto& s : desktop.saves) saving += s.end_ms - s.start_ms;
  const double count = static_cast<double>(desktop.saves.size());
  const double per_event_ms = d.window_ms / d.events;
  const double bare_per_event_ms = bare.window_ms / bare.events;
  const double extra_ms = per_event_ms - bare_per_event_ms;
  const double save_per_event_ms = saving / d.events;
  std::printf(
      "%-16s %5.0f saves (%4.2f per event), %5.2f ms each | %5.2f of %5.2f ms per event "
      "(%4.1f%%); %4.1f%% of the %5.2f ms beyond the bare path\n",
      name, count, count / d.events, count > 0 ? saving / count : 0, save_per_event_ms,
      per_event_ms, 100.0 * save_per_event_ms / per_event_ms,
      extra_ms > 0 ? 100.0 * save_per_event_ms / extra_ms : 0, extra_ms);
}

}  // namespace

int run(int argc, char** argv) {
  const std::size_t items = argc > 1 ? std::stoul(argv[1]) : 200;
  auto saves = std::make_shared<TimedSaves>();
  transport_e2e::E2eHostOptions extras;
  extras.file_steps = saves;
  extras.stamp_receipts = true;
  const bench::FreshFolder folder(argc > 2 ? argv[2] : "");
  extras.state_dir = folder.path();
  E2eHost host([](auto& options) { transport_e2e::with_phone_tasks(options); }, extras);
  if (host.phone()
          .wait_for([](const json::value& l) { return transport_e2e::has(l, "connected"); })
          .is_null())
    throw std::runtime_error("the phone did not connect: " + host.phone().transcript());

  // A first task, so the desktop knows the phone's exchange key and every path is warm.
  run_desktop(host, *saves, "bench-warm-up", R"({"type":"assistant_delta","count":8,"size":8192})");

  const std::string n = std::to_string(items);
  const auto tools = run_desktop(host, *saves, "bench-tools",
                                 R"({"type":"tool","count":)" + n + R"(,"size":512})");
  const auto deltas = run_desktop(host, *saves, "bench-deltas",
                                  R"({"type":"assistant_delta","count":)" + n + R"(,"size":8192})");
  // The agent server's messages: a tool item's JSON is about 600 bytes, a delta's about 8.3 KiB.
  const auto bare_tools = run_bare(tools.figures.events, tools.figures.mean_frame_bytes, 600);
  const auto bare_deltas = run_bare(deltas.figures.events, deltas.figures.mean_frame_bytes, 8260);

  std::printf("phone-task events, %zu items per burst; state file %s\n", items,
              host.state_file().c_str());
  std::printf("%-16s %6s %9s | %26s | %26s | %s\n", "", "", "", "desktop", "bare relay", "ratios");
  std::printf("%-16s %6s %9s | %8s %8s %8s | %8s %8s %8s | %7s %7s %7s\n", "burst", "events",
              "frame", "ev/s", "p50 ms", "p99 ms", "ev/s", "p50 ms", "p99 ms", "ev/s", "p50",
              "p99");
  report("tool (512 B)", tools, bare_tools);
  report("delta (8 KiB)", deltas, bare_deltas);
  std::printf(
      "ratios: bare events per second over the desktop's; the desktop's latency over bare\n");
  std::printf("saves of remote.json while the events flow:\n");
  report_saves("tool (512 B)", tools, bare_tools);
  report_saves("delta (8 KiB)", deltas, bare_deltas);
  return 0;
}

int main(int argc, char** argv) {
  // Returning, also after a failure, stops the relay and the agent server the run started.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_phone_tasks: %s\n", e.what());
    return 1;
  }
}
