/*
 * Prints the soak's figures to standard output: a header and one table row a minute while it runs,
 * then a closing report that ends in a verdict on each goal. The rows come from a MinuteRow and
 * the report from a SoakSummary, both filled by the caller, and nothing is kept between calls. The
 * counts arrive already judged; the rounding, the lost events and the verdicts are worked out
 * here.
 */
#include "soak/soak_report.hpp"

#include <cmath>
#include <cstdio>
#include <map>

namespace link_soak {

namespace {

// A flat resource grows by less than this share of itself an hour.
constexpr double kFlatPercentPerHour = 5;

const char* yes_no(bool yes) {
  return yes ? "yes" : "no";
}

// Rounds to the nearest KiB by adding half of one before the division: 1,535 bytes give 1 KiB and
// 1,536 give 2.
std::string kib(std::uint64_t bytes) {
  return std::to_string((bytes + 512) / 1024) + " KiB";
}

// Only the hourly figure is divided by the scale, since the percentage is a ratio and holds in any
// unit. RSS is sampled in KiB, so a scale of 1024 turns 2,048 an hour into "+2.00 MiB/h".
std::string trend_text(const std::optional<Trend>& t, const char* unit, double scale) {
  if (!t) return "no slope (no desktop life outlasted the warm-up)";
  char text[96];
  std::snprintf(text, sizeof text, "%+.2f %s/h (%+.1f %%/h, %zu samples)", t->per_hour / scale,
                unit, t->percent_per_hour, t->samples);
  return text;
}

// A missing slope is not flat, and a fall counts like a rise: -6 % an hour fails, and so does
// exactly 5.
bool flat(const std::optional<Trend>& t) {
  return t && std::abs(t->percent_per_hour) < kFlatPercentPerHour;
}

// The counts are unsigned, so the early return keeps a tally above the sealed count from wrapping
// round to a huge number. Sealed 120 with 117 handed up gives 3; what is still pending on the
// desktop is not taken off.
std::uint64_t events_lost(const SoakSummary& s) {
  if (!s.route || s.route->sealed <= s.tally.events) return 0;
  return s.route->sealed - s.tally.events;
}

}  // namespace

// "pending d/p" is 11 characters and overflows its width of 9, which lines it up with the %11s of
// print_minute's rows.
void print_minute_header() {
  std::printf("%5s %-22s %5s %5s %5s %7s %4s %5s %5s %4s %6s %9s %7s %4s %4s %9s %5s\n", "min",
              "link", "once", "twice", "wait", "events", "dup", "tasks", "twice", "open", "frozen",
              "pending d/p", "RSS MiB", "fds", "thr", "state KiB", "lives");
  std::fflush(stdout);
}

void print_minute(const MinuteRow& r) {
  const auto& t = r.tally;
  char pending[32];
  // Desktop count before the slash, phone count after it, as in "3/0"; "?" stands until a saved
  // route has been read. The temporary string behind c_str() lives until the end of this whole
  // call.
  std::snprintf(pending, sizeof pending, "%s/%zu",
                r.route ? std::to_string(r.route->pending).c_str() : "?", t.phone_pending);
  // The dashes fill the same 17 characters as "%7.1f %4.0f %4.0f", so a row without a usage sample
  // keeps its later columns in place.
  char usage[48] = "      -    -    -";
  if (r.usage)
    std::snprintf(usage, sizeof usage, "%7.1f %4.0f %4.0f", r.usage->rss_kib / 1024,
                  r.usage->descriptors, r.usage->threads);
  std::printf("%5.0f %-22s %5zu %5zu %5zu %7zu %4zu %5zu %5zu %4zu %6zu %11s %s %9llu %5zu\n",
              r.minute, r.link.c_str(), t.all.once, t.all.twice, t.all.waiting, t.events,
              t.repeated_event_ids + t.repeated_tool_events, t.tasks_ended_once,
              t.tasks_ended_twice, t.tasks_open, r.frozen, pending, usage,
              static_cast<unsigned long long>((r.state_bytes + 512) / 1024), r.lives);
  std::fflush(stdout);
}

void print_summary(const SoakSummary& s) {
  const auto& t = s.tally;
  // Counted by name in a sorted map, so the phases print in alphabetical order, not in the order
  // they ran.
  std::map<std::string, std::size_t> kinds;
  for (const auto& p : s.phases) ++kinds[kind_name(p.kind)];
  std::printf("\nsoak: %.1f min, seed %llu; link phases:",
              static_cast<double>(s.options.run.count()) / 60000,
              static_cast<unsigned long long>(s.seed));
  for (const auto& [name, n] : kinds) std::printf(" %s %zu,", name.c_str(), n);
  std::printf(" desktop killed %zu time%s; settle %.0f s on a clean link, %s\n", s.kills,
              s.kills == 1 ? "" : "s", s.settle_ms / 1000,
              s.settled ? "everything answered and delivered" : "ended by its limit");

  std::printf("\n%-42s %6s %6s %6s %6s %6s\n", "requests", "sent", "once", "twice", "lost", "void");
  // One layout for each kind and the total. Void requests have their own column and do not count
  // against the goals below.
  const auto row = [](const std::string& name, const KindTally& k) {
    std::printf("%-42s %6zu %6zu %6zu %6zu %6zu\n", name.c_str(), k.sent, k.once, k.twice, k.lost,
                k.voided);
  };
  for (const auto& [kind, k] : t.requests) row(kind_name(kind), k);
  row("all", t.all);
  for (const auto& id : t.lost_ids) std::printf("  lost: %s\n", id.c_str());
  for (const auto& id : t.twice_ids) std::printf("  answered twice: %s\n", id.c_str());
  if (t.phone_refused > 0)
    std::printf("  %zu commands the phone refused (the soak's own fault)\n", t.phone_refused);

  std::printf("\nevents: sealed %s, handed up %zu, lost %llu",
              s.route ? std::to_string(s.route->sealed).c_str() : "?", t.events,
              static_cast<unsigned long long>(events_lost(s)));
  if (s.route && s.route->pending > 0)
    std::printf(" (%zu still pending on the desktop)", s.route->pending);
  std::printf(
      "; duplicated: %zu event ids again, %zu tool events again; %zu stream items missing "
      "from completed tasks\n",
      t.repeated_event_ids, t.repeated_tool_events, t.missing_stream_items);
  std::printf("tasks: %zu, ended once %zu, twice %zu, never %zu; first ends:", t.tasks,
              t.tasks_ended_once, t.tasks_ended_twice, t.tasks_open);
  for (const auto& [end, n] : t.ends) std::printf(" %s %zu,", end.c_str(), n);
  std::printf("\nroutes frozen (no progress %.0f s after the link was clean): %zu",
              static_cast<double>(s.options.frozen_after.count()) / 1000, s.frozen_at_min.size());
  for (const double at : s.frozen_at_min) std::printf(" [%.1f min]", at);
  std::printf("\n");

  // The member pointer lets one lambda read any double of ProcessUsage. It rounds to a whole
  // number, halves away from zero: 1,536 KiB at scale 1024 gives 2. No sample gives "?".
  const auto usage = [](const std::optional<ProcessUsage>& u, double ProcessUsage::*field,
                        double scale) {
    return u ? std::to_string(std::llround((*u).*field / scale)) : std::string("?");
  };
  // First and last may come from different desktop lives, as a kill starts a new process, so their
  // difference need not agree with the slope.
  std::printf("desktop RSS %s -> %s MiB, slope %s\n",
              usage(s.desktop.first, &ProcessUsage::rss_kib, 1024).c_str(),
              usage(s.desktop.last, &ProcessUsage::rss_kib, 1024).c_str(),
              trend_text(s.rss, "MiB", 1024).c_str());
  std::printf("desktop descriptors %s -> %s, slope %s\n",
              usage(s.desktop.first, &ProcessUsage::descriptors, 1).c_str(),
              usage(s.desktop.last, &ProcessUsage::descriptors, 1).c_str(),
              trend_text(s.descriptors, "", 1).c_str());
  std::printf("desktop threads %s -> %s, slope %s\n",
              usage(s.desktop.first, &ProcessUsage::threads, 1).c_str(),
              usage(s.desktop.last, &ProcessUsage::threads, 1).c_str(),
              trend_text(s.threads, "", 1).c_str());
  std::printf("(slopes from the samples %.1f min or more into each desktop life)\n",
              static_cast<double>(s.options.warm_up.count()) / 60000);
  std::printf("state folder: %s at the start, %s at the end, %s at most; %zu task records\n",
              kib(s.desktop.state_first).c_str(), kib(s.desktop.state_last).c_str(),
              kib(s.desktop.state_most).c_str(), s.route ? s.route->task_records : 0);
  std::printf("phone: %zu connections; its task log's rules broken:", t.phone_connections);
  if (t.issues.empty()) std::printf(" none");
  for (const auto& [rule, n] : t.issues) std::printf(" %s %zu,", rule.c_str(), n);
  std::printf("\n\ngoals:\n");
  std::printf("  0 requests lost or answered twice: %s (%zu lost, %zu twice)\n",
              yes_no(t.all.lost == 0 && t.all.twice == 0), t.all.lost, t.all.twice);
  const auto duplicated = t.repeated_event_ids + t.repeated_tool_events;
  const auto lost = events_lost(s) + t.missing_stream_items;
  std::printf("  0 events lost or duplicated: %s (%llu lost, %zu duplicated)\n",
              yes_no(lost == 0 && duplicated == 0), static_cast<unsigned long long>(lost),
              duplicated);
  std::printf("  every task ended once: %s\n",
              yes_no(t.tasks_ended_twice == 0 && t.tasks_open == 0));
  std::printf("  0 frozen routes: %s\n", yes_no(s.frozen_at_min.empty()));
  // Both slopes are needed for a verdict: if either is missing the line says so rather than "no".
  // Threads have a slope above but no part in this goal.
  std::printf("  RSS and descriptors flat (under %.0f %% an hour): %s\n", kFlatPercentPerHour,
              s.rss && s.descriptors ? yes_no(flat(s.rss) && flat(s.descriptors))
                                     : "not measured (no life outlasted the warm-up)");
  std::fflush(stdout);
}

}  // namespace link_soak
