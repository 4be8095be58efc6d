// bench_transport_roundtrip: the round trip phone → relay → desktop → relay → phone through the
// application's remote service and route worker, the development relay and the phone's command
// line on loopback (the phone sends a numbered event, the desktop's router answers it with one
// event; timed on the phone from before sealing to the answer's arrival), beside the same number
// of round trips over bare WebSocket hops — a plain forwarder and an echo peer, two hops each way,
// nothing sealed or saved (raw_hops.mjs) — as median and 99th percentile and their ratios; once
// with remote.json on a memory-backed file system and once on the build's disk, where the synced
// saves in each round trip dominate; and the events per second one route carries from desktop to
// phone with one frame in flight.
//   tenvora_transport_roundtrip_bench [round trips, default 300] [events for the rate, default 300]
#include <boost/json.hpp>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <tenvora/build_paths.hpp>
#include "common/fresh_folder.hpp"
#include "common/json_command.hpp"
#include "common/percentile.hpp"
#include "common/timed_saves.hpp"
#include "support/e2e_host.hpp"
#include "support/numbered_phone_event.hpp"
#include "tenvora_remote_transport/link/outgoing.hpp"

namespace {

namespace json = boost::json;
using tenvora_remote::protocol::MessageDelta;
using tenvora_remote::protocol::RemoteEvent;
using tenvora_remote::protocol::TaskCreate;
using transport_e2e::E2eHost;
using transport_e2e::has;

// Round trips before the timed ones, so that every path is warm on both sides.
constexpr int kWarmUp = 20;
// The longest wait for any one thing from the phone; a run that stalls fails instead of hanging.
constexpr auto kLimit = std::chrono::seconds(20);
// How far the queued desktop events may run ahead of the phone's receipts, well inside the
// 64 pending frames a route holds.
constexpr int kAhead = 32;

// Answers each phone event with one desktop event: a delta of the task the first event started,
// naming the event it answers.
tenvora_remote_transport::Router answering_router() {
  return [](tenvora_remote_transport::RouteContext& context,
            const RemoteEvent& event) -> boost::asio::awaitable<tenvora::Result<void>> {
    const auto* create = std::get_if<TaskCreate>(&event.payload.value);
    if (create == nullptr)
      co_return tenvora::fail(tenvora::ErrorKind::Refused, "not a numbered phone event");
    MessageDelta answer{"T", "S", "answer " + create->content};
    // The coroutine starts at the co_await: what it takes by reference must outlive this line.
    const std::string session_id = "s1";
    auto sending = tenvora_remote_transport::send_event(*context.core, context.route_id, session_id,
                                                        std::move(answer), context.own_wake);
    auto sent = co_await std::move(sending);
    co_return sent;
  };
}

std::string tail(const std::string& text) {
  constexpr std::size_t kShown = 4000;
  return text.size() <= kShown ? text : "…" + text.substr(text.size() - kShown);
}

json::value wait_line(transport_e2e::PhoneProcess& phone,
                      const std::function<bool(const json::value&)>& match, std::size_t from,
                      const std::string& what) {
  auto line = phone.wait_for(match, from, kLimit);
  if (line.is_null())
    throw std::runtime_error("no " + what + " within " + std::to_string(kLimit.count()) +
                             " s; the phone printed:\n" + tail(phone.transcript()));
  return line;
}

// The phone's line for a desktop delta with exactly this text.
std::function<bool(const json::value&)> delta_line(const std::string& text) {
  return [text](const json::value& line) {
    if (!has(line, "event")) return false;
    const auto& event = line.at("event");
    return event.at("type") == "message.delta" &&
           event.at("payload").at("delta").as_string() == text;
  };
}

struct RoundTrips {
  std::vector<double> latencies_ms;
  std::vector<double> answer_bytes;
  // The stand-in phone's own cost: sealing and handing its event to the socket (inside the round
  // trip), and opening the answer once its frame arrived (after it).
  std::vector<double> phone_send_ms;
  std::vector<double> phone_open_ms;
  // Each round trip less the phone's part of it: the desktop's, the relay's and the hops'.
  std::vector<double> beyond_phone_ms;
  double from_ms = 0;  // the timed ones, on this process's clock
  double to_ms = 0;
};

RoundTrips run_round_trips(E2eHost& host, int count) {
  auto& phone = host.phone();
  RoundTrips out;
  for (int n = 1; n <= kWarmUp + count; ++n) {
    const auto from = phone.count();
    phone.send(transport_e2e::numbered_phone_event(n));
    const auto queued = wait_line(
        phone, [](const json::value& l) { return has(l, "queued"); }, from,
        "queueing of phone event " + std::to_string(n));
    const auto answer = wait_line(phone, delta_line("answer phone " + std::to_string(n)), from,
                                  "answer to phone event " + std::to_string(n));
    if (n == kWarmUp) out.from_ms = bench::now_ms();
    if (n <= kWarmUp) continue;  // the first is a task start, which the phone does not stamp
    const auto& stamps = queued.at("queued");
    const double sent = stamps.at("sent_at_ms").to_number<double>();
    const double handed = stamps.at("handed_at_ms").to_number<double>();
    const double received = answer.at("received_at_ms").to_number<double>();
    out.latencies_ms.push_back(received - sent);
    out.answer_bytes.push_back(answer.at("frame_bytes").to_number<double>());
    out.phone_send_ms.push_back(handed - sent);
    out.phone_open_ms.push_back(answer.at("opened_at_ms").to_number<double>() - received);
    out.beyond_phone_ms.push_back(received - handed);
  }
  out.to_ms = bench::now_ms();
  return out;
}

// Desktop events queued as the application's jobs queue theirs, kept at most kAhead ahead of the
// phone; the rate between the phone's first and last receipt.
double route_rate(E2eHost& host, int count) {
  auto& phone = host.phone();
  const auto from = phone.count();
  const auto text = [](int i) { return "rate " + std::to_string(i); };
  for (int i = 1; i <= count; ++i) {
    if (i > kAhead)
      wait_line(phone, delta_line(text(i - kAhead)), from, "desktop event " + text(i - kAhead));
    auto queued = host.queue("s1", MessageDelta{"T", "S", text(i)});
    if (!queued)
      throw std::runtime_error("queueing desktop event " + text(i) + ": " + queued.error());
  }
  wait_line(phone, delta_line(text(count)), from, "desktop event " + text(count));

  std::vector<double> received;
  const auto lines = phone.lines();
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (!has(lines[i], "event") || lines[i].at("event").at("type") != "message.delta") continue;
    const std::string delta(lines[i].at("event").at("payload").at("delta").as_string());
    if (delta.rfind("rate ", 0) != 0) continue;
    if (delta != text(static_cast<int>(received.size()) + 1))
      throw std::runtime_error("desktop event " + delta + " arrived out of order");
    received.push_back(lines[i].at("received_at_ms").to_number<double>());
  }
  if (received.size() != static_cast<std::size_t>(count) || count < 2)
    throw std::runtime_error("the phone got " + std::to_string(received.size()) + " of " +
                             std::to_string(count) + " desktop events");
  return (count - 1) * 1000.0 / (received.back() - received.front());
}

struct Row {
  std::string name;
  std::filesystem::path state_file;
  RoundTrips desktop;
  std::vector<double> raw_ms;
  double frame_bytes = 0;
  double events_per_second = 0;
  std::vector<bench::TimedSaves::Save> saves;  // during the timed round trips
};

std::vector<double> run_raw(int count, double frame_bytes) {
  const std::string command =
      std::string("node ") + build_paths::source_dir() +
      "/bench/transport_roundtrip/raw_hops.mjs --count=" + std::to_string(count) +
      " --frame-bytes=" + std::to_string(std::lround(frame_bytes)) +
      " --warm-up=" + std::to_string(kWarmUp);
  std::vector<double> out;
  const auto result = bench::run_json_command(command);
  for (const auto& v : result.at("latencies_ms").as_array()) {
    if (!v.is_number())
      throw std::runtime_error("raw_hops.mjs printed a latency that is no number: " +
                               json::serialize(result));
    out.push_back(v.to_number<double>());
  }
  if (out.size() != static_cast<std::size_t>(count))
    throw std::runtime_error("raw_hops.mjs timed " + std::to_string(out.size()) + " of " +
                             std::to_string(count) + " round trips");
  return out;
}

Row run_row(const std::string& name, const std::string& parent, int round_trips, int events) {
  const bench::FreshFolder folder(parent);
  auto saves = std::make_shared<bench::TimedSaves>();
  transport_e2e::E2eHostOptions extras;
  extras.file_steps = saves;
  extras.state_dir = folder.path();
  extras.stamp_receipts = true;
  E2eHost host([](auto& options) { options.router = answering_router(); }, extras);
  auto& phone = host.phone();
  wait_line(
      phone, [](const json::value& l) { return has(l, "connected"); }, 0,
      "connection of the phone");

  Row row;
  row.name = name;
  row.state_file = host.state_file();
  row.desktop = run_round_trips(host, round_trips);
  row.saves = saves->between(row.desktop.from_ms, row.desktop.to_ms);
  row.frame_bytes = bench::percentile(row.desktop.answer_bytes, 0.5);
  row.events_per_second = route_rate(host, events);
  // Right after, on the same machine, with frames as large as the desktop's answers.
  row.raw_ms = run_raw(round_trips, row.frame_bytes);
  return row;
}

void print_row(const Row& row) {
  const double p50 = bench::percentile(row.desktop.latencies_ms, 0.5);
  const double p99 = bench::percentile(row.desktop.latencies_ms, 0.99);
  const double raw50 = bench::percentile(row.raw_ms, 0.5);
  const double raw99 = bench::percentile(row.raw_ms, 0.99);
  const double round_trips = static_cast<double>(row.desktop.latencies_ms.size());
  double saving_ms = 0;
  for (const auto& s : row.saves) saving_ms += s.end_ms - s.start_ms;
  std::printf("%-14s %6.0f B | %8.3f %8.3f | %8.3f %8.3f | %6.2fx %6.2fx | %5.2f %7.3f | %8.0f\n",
              row.name.c_str(), row.frame_bytes, p50, p99, raw50, raw99, p50 / raw50, p99 / raw99,
              row.saves.size() / round_trips, saving_ms / round_trips, row.events_per_second);
}

void print_phone_share(const Row& row) {
  const auto& d = row.desktop;
  const double send50 = bench::percentile(d.phone_send_ms, 0.5);
  const double beyond50 = bench::percentile(d.beyond_phone_ms, 0.5);
  const double raw50 = bench::percentile(row.raw_ms, 0.5);
  std::printf("%-14s | %8.3f %8.3f | %8.3f %8.3f | %8.3f %8.3f | %7.2fx\n", row.name.c_str(),
              send50, bench::percentile(d.phone_send_ms, 0.99),
              bench::percentile(d.phone_open_ms, 0.5), bench::percentile(d.phone_open_ms, 0.99),
              beyond50, bench::percentile(d.beyond_phone_ms, 0.99), beyond50 / raw50);
}

int count_argument(const std::string& text) {
  std::size_t used = 0;
  int value = -1;
  try {
    value = std::stoi(text, &used);
  } catch (const std::exception&) {
  }
  if (used != text.size() || value < 0)
    throw std::invalid_argument("not a count: \"" + text + "\" (usage: [round trips] [events])");
  return value;
}

}  // namespace

int run(int argc, char** argv) {
  const int round_trips = argc > 1 ? count_argument(argv[1]) : 300;
  const int events = argc > 2 ? count_argument(argv[2]) : 300;
  if (round_trips < 1 || events < 2)
    throw std::invalid_argument("round trips must be at least 1 and events at least 2");

  std::vector<Row> rows;
  const std::filesystem::path memory = "/dev/shm";
  if (std::filesystem::is_directory(memory))
    rows.push_back(run_row("memory", memory.string(), round_trips, events));
  else
    std::printf("no /dev/shm here: the memory-backed row is left out\n");
  rows.push_back(run_row("build's disk", TENVORA_BENCH_DISK_DIR, round_trips, events));

  std::printf(
      "transport round trip: %d one after the other (after %d to warm up); phone event in, one "
      "desktop event out\n",
      round_trips, kWarmUp);
  for (const auto& row : rows)
    std::printf("  %s: remote.json in %s\n", row.name.c_str(),
                row.state_file.parent_path().parent_path().c_str());
  std::printf("%-14s %8s | %17s | %17s | %15s | %13s | %8s\n", "", "", "desktop, ms",
              "raw hops, ms", "ratio", "saves per rt", "route");
  std::printf("%-14s %8s | %8s %8s | %8s %8s | %7s %7s | %5s %7s | %8s\n", "state", "frame", "p50",
              "p99", "p50", "p99", "p50", "p99", "count", "ms", "ev/s");
  for (const auto& row : rows) print_row(row);
  std::printf("\nthe stand-in phone's own cost apart (ms):\n");
  std::printf("%-14s | %17s | %17s | %17s | %8s\n", "", "phone seal+send", "phone open",
              "rest of the trip", "rest/raw");
  std::printf("%-14s | %8s %8s | %8s %8s | %8s %8s | %8s\n", "state", "p50", "p99", "p50", "p99",
              "p50", "p99", "p50");
  for (const auto& row : rows) print_phone_share(row);
  std::printf(
      "raw hops: phone → forwarder → echo peer and back over plain loopback WebSockets, frames of "
      "the desktop answer's size, nothing sealed or saved\n"
      "ratio: desktop over raw (aim ≤ 2x with remote.json in memory); saves per rt: the synced "
      "saves of remote.json per round trip and the time they take (encoding, writing, both "
      "syncs); route: desktop events per second to the phone with one frame in flight (%d "
      "events)\n"
      "phone seal+send: from before the phone seals its event until its frame is given to the "
      "socket (inside the round trip); phone open: from the answer's frame arriving until its "
      "event is opened (after the round trip); rest of the trip: each round trip less the "
      "phone's seal+send, that is the relay's hops and the desktop's whole part\n",
      events);
  return 0;
}

int main(int argc, char** argv) {
  // Returning, also after a failure, stops the relay and the phone the run started.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_transport_roundtrip: %s\n", e.what());
    return 1;
  }
}
