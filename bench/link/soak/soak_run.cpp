#include "soak/soak_run.hpp"

#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <stdexcept>
#include <thread>

#include "common/timed_saves.hpp"
#include "netns/port_filter.hpp"
#include "soak/desktop_state.hpp"
#include "soak/frozen_watch.hpp"
#include "soak/link_rotation.hpp"
#include "soak/soak_desktop.hpp"
#include "soak/soak_ledger.hpp"
#include "soak/soak_report.hpp"
#include "soak/soak_work.hpp"
#include "support/e2e_host.hpp"
#include "support/file_secret_store.hpp"
#include "support/relay_record.hpp"
#include "support/state_dir.hpp"

namespace link_soak {

namespace json = boost::json;
using transport_e2e::E2eHost;

namespace {

constexpr auto kTick = std::chrono::milliseconds(100);
constexpr double kSampleEveryMs = 5000;
constexpr double kMinuteMs = 60000;
// Set-up, not a duration under test.
constexpr double kSetUpLimitMs = 60000;
// The settle ends early once nothing has been owed or waiting for this long.
constexpr double kQuietEnoughMs = 5000;

double ms_of(Millis d) {
  return static_cast<double>(d.count());
}

// The phone's new lines, each once, into the ledger (and the lines file).
class PhoneReader {
 public:
  PhoneReader(transport_e2e::PhoneProcess& phone, SoakLedger& ledger, const std::string& file)
      : phone_(phone), ledger_(ledger) {
    // Close-on-exec, so that the desktop's processes do not hold it.
    if (!file.empty()) out_.reset(std::fopen(file.c_str(), "we"));
  }
  void absorb() {
    const double now = bench::now_ms();
    std::size_t seen = 0;
    // A match that never holds visits every new line once, under the phone's lock.
    (void)phone_.wait_for(
        [&](const json::value& line) {
          ledger_.take(line, now);
          if (out_) std::fprintf(out_.get(), "%s\n", json::serialize(line).c_str());
          ++seen;
          return false;
        },
        next_, std::chrono::milliseconds(0));
    next_ += seen;
  }

 private:
  transport_e2e::PhoneProcess& phone_;
  SoakLedger& ledger_;
  struct Close {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Close> out_;
  std::size_t next_ = 0;
};

// The network of each phase: the relay's switches and the kernel's filter of the relay's port.
class Network {
 public:
  explicit Network(E2eHost& host) : host_(host) {
    auto opened = netns_test::PortFilter::open(transport_e2e::relay_port());
    if (!opened) throw std::runtime_error("packet filter: " + opened.error());
    filter_.emplace(std::move(*opened));
  }
  void strike(const LinkPhase& phase) {
    lift();
    // The relay's switches first: a dark port would take the control call too.
    const auto switches = relay_switches(phase);
    if (switches != "{}") E2eHost::relay().faults(host_.app(), switches);
    if (const int percent = dropped_percent(phase.kind); percent > 0) drop(percent);
    struck_ = true;
  }
  void lift() {
    if (!struck_) return;
    drop(0);
    E2eHost::relay().faults(host_.app(), "{}");
    struck_ = false;
  }
  bool struck() const { return struck_; }

 private:
  void drop(int percent) {
    if (auto set = filter_->drop_percent(percent); !set)
      throw std::runtime_error("packet filter: " + set.error());
  }
  E2eHost& host_;
  std::optional<netns_test::PortFilter> filter_;
  bool struck_ = false;
};

void sample(const SoakDesktop& desktop, const std::filesystem::path& state_dir,
            const std::string& route_id, double now_ms, DesktopSamples& s) {
  if (const auto usage = process_usage(desktop.pid())) {
    const double into = now_ms - desktop.started_ms();
    const auto life = desktop.lives();
    s.rss.push_back({life, into, usage->rss_kib});
    s.descriptors.push_back({life, into, usage->descriptors});
    s.threads.push_back({life, into, usage->threads});
    if (!s.first) s.first = usage;
    s.last = usage;
  }
  // A read that meets the desktop between two files of one save keeps the last good one.
  if (auto route = read_saved_route(state_dir / "remote.json", route_id)) s.route = *route;
  const auto bytes = folder_bytes(state_dir);
  if (!s.state_read) s.state_first = bytes;
  s.state_read = true;
  s.state_last = bytes;
  s.state_most = std::max(s.state_most, bytes);
}

std::string link_text(const LinkPhase& phase, bool struck) {
  std::string text = kind_name(phase.kind);
  if (phase.kind != LinkKind::Clean && phase.kind != LinkKind::Slow && phase.kind != LinkKind::Loss)
    text += struck ? " (on)" : " (over)";
  return text;
}

}  // namespace

int run_soak(const SoakOptions& options) {
  const std::uint64_t seed = options.seed.value_or(std::random_device{}());
  std::mt19937_64 random(seed);
  const auto phases = plan_rotation(options, random);
  const auto kills = plan_kills(options, random);
  std::fprintf(stderr, "bench_link: soak of %.1f min, seed %llu: %zu link phases, %zu kills\n",
               ms_of(options.run) / 60000, static_cast<unsigned long long>(seed), phases.size(),
               kills.size());

  const transport_e2e::StateDir memory;
  if (memory.path().empty()) throw std::runtime_error("no folder for the desktop's state");
  const auto state_dir = memory.path() / "state";
  const auto keychain = memory.path() / "keychain.json";
  std::filesystem::create_directories(state_dir);
  const auto logs = options.lines.empty() ? memory.path() : std::filesystem::path(options.lines);
  std::filesystem::create_directories(logs);

  // Paired here, on the files the desktop process then owns; this side's workers stay idle.
  transport_e2e::E2eHostOptions extras;
  extras.state_dir = state_dir;
  extras.secrets = std::make_shared<transport_e2e::FileSecretStore>(keychain);
  extras.spawn_worker = tenvora_remote::idle_route_workers();
  extras.stamp_receipts = true;
  extras.stamp_frames = true;
  E2eHost host({}, extras);
  Network network(host);
  SoakLedger ledger(ms_of(options.answer_grace));
  PhoneReader reader(host.phone(), ledger,
                     options.lines.empty() ? "" : (logs / "phone.jsonl").string());
  SoakWork work(host, ledger, options, random);
  SoakDesktop desktop({SOAK_DESKTOP_PROGRAM, state_dir, keychain, E2eHost::agent_server().ws_url(),
                       E2eHost::agent_server().token(), logs / "desktop.log"});

  const auto connected = [](const json::value& l) { return transport_e2e::has(l, "connected"); };
  if (host.phone().wait_for(connected, 0, std::chrono::seconds(30)).is_null())
    throw std::runtime_error("the phone did not connect:\n" + host.phone().transcript());
  desktop.start(bench::now_ms());
  work.set_up(bench::now_ms());
  // The followed conversation shown once before the clock starts.
  for (const double give_up = bench::now_ms() + kSetUpLimitMs; ledger.tally(false).all.once < 2;
       std::this_thread::sleep_for(kTick)) {
    if (bench::now_ms() > give_up)
      throw std::runtime_error("the followed conversation never showed:\n" +
                               host.phone().transcript());
    reader.absorb();
  }

  const double t0 = bench::now_ms();
  FrozenWatch frozen(ms_of(options.frozen_after));
  DesktopSamples samples;
  std::size_t phase = 0;
  std::size_t kill = 0;
  double next_sample = t0;
  double next_minute = t0 + kMinuteMs;
  const auto minute = [&](double now) {
    MinuteRow row;
    row.minute = (now - t0) / kMinuteMs;
    row.link = phase < phases.size() ? link_text(phases[phase], network.struck()) : "settle";
    row.tally = ledger.tally(false);
    row.frozen = frozen.frozen();
    row.usage = samples.last;
    row.route = samples.route;
    row.state_bytes = samples.state_last;
    row.lives = desktop.lives();
    print_minute(row);
  };
  // One tick of everything but the link's rotation: the desktop's figures, the freeze watch and
  // the phone's work.
  const auto tick = [&](double now) {
    reader.absorb();
    work.step(now);
    if (now >= next_sample) {
      sample(desktop, state_dir, host.route_id(), now, samples);
      next_sample += kSampleEveryMs;
    }
    const bool waiting =
        (samples.route && samples.route->pending > 0) || ledger.phone_pending() > 0;
    frozen.update(now, !network.struck(), waiting, ledger.progress());
    if (now >= next_minute) {
      minute(now);
      next_minute += kMinuteMs;
    }
  };

  print_minute_header();
  std::optional<std::size_t> entered;
  for (double now = t0; now < t0 + ms_of(options.run); now = bench::now_ms()) {
    // The phase due now; a fault that ended leaves the link clean for the rest of it.
    while (phase + 1 < phases.size() && now >= t0 + ms_of(phases[phase + 1].starts)) ++phase;
    if (entered != phase) {
      if (phases[phase].fault > Millis(0))
        network.strike(phases[phase]);
      else
        network.lift();
      // With the phone's own frames acknowledging the desktop's, a relay that accepts nothing
      // would go unnoticed: the phone stays quiet until a freeze would have shown.
      if (phases[phase].kind == LinkKind::Withhold)
        work.quiet_until(now + ms_of(phases[phase].fault + options.frozen_after) + 5000);
      // The phone comes back to the followed conversation and the list now and then.
      if (entered) work.look_again();
      entered = phase;
    }
    if (network.struck() && now >= t0 + ms_of(phases[phase].starts + phases[phase].fault))
      network.lift();
    if (kill < kills.size() && now >= t0 + ms_of(kills[kill])) {
      ++kill;
      ledger.desktop_killed(now);
      desktop.kill();
      frozen.update(now, false, false, ledger.progress());
      desktop.start(bench::now_ms());
      work.look_again();
    }
    tick(now);
    std::this_thread::sleep_for(kTick);
  }

  // The settle: a clean link, no new requests, until everything owed has come or the limit.
  network.lift();
  work.stop_asking();
  phase = phases.size();
  const double settle_start = bench::now_ms();
  double quiet_since = settle_start;
  bool settled = false;
  for (double now = settle_start; now < settle_start + ms_of(options.settle);
       now = bench::now_ms()) {
    tick(now);
    const auto t = ledger.tally(false);
    const bool idle = t.all.waiting == 0 && t.tasks_open == 0 && ledger.phone_pending() == 0 &&
                      samples.route && samples.route->pending == 0;
    if (!idle) quiet_since = now;
    if (idle && now - quiet_since >= kQuietEnoughMs) {
      settled = true;
      break;
    }
    std::this_thread::sleep_for(kTick);
  }
  const double settle_ms = bench::now_ms() - settle_start;
  reader.absorb();
  desktop.kill();

  SoakSummary summary;
  summary.seed = seed;
  summary.options = options;
  for (const auto& p : phases)
    if (p.starts < options.run) summary.phases.push_back(p);
  summary.kills = kill;
  summary.settle_ms = settle_ms;
  summary.settled = settled;
  summary.tally = ledger.tally(true);
  if (auto route = read_saved_route(state_dir / "remote.json", host.route_id()))
    summary.route = *route;
  else
    std::fprintf(stderr, "bench_link: remote.json after the soak: %s\n", route.error().c_str());
  for (const double at : frozen.at_ms()) summary.frozen_at_min.push_back((at - t0) / kMinuteMs);
  samples.state_last = folder_bytes(state_dir);
  samples.state_most = std::max(samples.state_most, samples.state_last);
  const double warm_up = ms_of(options.warm_up);
  summary.rss = trend(samples.rss, warm_up);
  summary.descriptors = trend(samples.descriptors, warm_up);
  summary.threads = trend(samples.threads, warm_up);
  summary.desktop = std::move(samples);
  print_summary(summary);
  return 0;
}

}  // namespace link_soak
