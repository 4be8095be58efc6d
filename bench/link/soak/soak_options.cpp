/*
 * Turns the soak's command line into a SoakOptions. Each argument is looked up by name in a table
 * of setters, which convert the text and write straight into the result; what isn't given keeps
 * its default. The limits on the run, the phase and the two intervals are checked after the whole
 * line is read, so they hold for defaults too. Bad input is reported by throwing
 * std::invalid_argument.
 */
#include "soak/soak_options.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>

namespace link_soak {

namespace {

Millis seconds_of(const std::string& text, const std::string& name) {
  std::size_t used = 0;
  // Starts out of range so that empty text is refused: stod throws, and `used` and the size are
  // then both 0.
  double value = -1;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // The whole text must be a number, so "5s" fails. The range is checked before llround, which has
  // no defined result for NaN or huge values.
  if (used != text.size() || !std::isfinite(value) || value < 0 || value > 1e7)
    throw std::invalid_argument(name + " takes seconds, not \"" + text + "\"");
  return Millis(std::llround(value * 1000));
}

Span span_of(const std::string& text, const std::string& name) {
  // "5-10" gives 5,000 to 10,000 ms and "7" gives 7,000 for both ends. "-5" is refused, as its low
  // end is empty.
  const auto dash = text.find('-');
  if (dash == std::string::npos) {
    const auto fixed = seconds_of(text, name);
    return {fixed, fixed};
  }
  Span span{seconds_of(text.substr(0, dash), name), seconds_of(text.substr(dash + 1), name)};
  if (span.high < span.low) throw std::invalid_argument(name + " runs from low to high");
  return span;
}

// "--name=value" or "--name value"; the value, or nothing when `args[i]` is another option.
std::optional<std::string> value_of(const std::vector<std::string>& args, std::size_t& i,
                                    const std::string& name) {
  const std::string flag = "--" + name;
  if (args[i].rfind(flag + "=", 0) == 0) return args[i].substr(flag.size() + 1);
  if (args[i] != flag) return std::nullopt;
  if (i + 1 >= args.size()) throw std::invalid_argument(flag + " needs a value");
  // Moves the caller's index onto the value, so its loop goes on after it.
  return args[++i];
}

}  // namespace

bool wants_soak(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "--soak" || arg.rfind("--soak=", 0) == 0) return true;
  return false;
}

SoakOptions parse_soak(const std::vector<std::string>& args) {
  SoakOptions o;
  using Set = std::function<void(const std::string& value, const std::string& name)>;
  const auto millis = [](Millis& to) {
    return Set([&to](const std::string& v, const std::string& n) { to = seconds_of(v, n); });
  };
  const auto span = [](Span& to) {
    return Set([&to](const std::string& v, const std::string& n) { to = span_of(v, n); });
  };
  // "soak" is in minutes: "2" is read as 2,000 ms, then times 60 gives 120,000.
  const std::map<std::string, Set> table = {
      {"soak", [&](const std::string& v,
                   const std::string& n) { o.run = Millis(seconds_of(v, n).count() * 60); }},
      {"seed",
       [&](const std::string& v, const std::string& n) {
         std::size_t used = 0;
         try {
           o.seed = std::stoull(v, &used);
         } catch (const std::exception&) {
           used = 0;
         }
         // The sign is checked because stoull accepts "-1" and wraps it to a huge number.
         if (used != v.size() || v.empty() || v[0] == '-')
           throw std::invalid_argument(n + " takes a whole number");
       }},
      {"phase", span(o.phase)},
      {"outage", span(o.outage)},
      {"stall", span(o.stall)},
      {"withhold", millis(o.withhold)},
      {"kill-every", millis(o.kill_every)},
      {"settle", millis(o.settle)},
      {"frozen-after", millis(o.frozen_after)},
      {"warm-up", millis(o.warm_up)},
      {"list-every", millis(o.list_every)},
      {"page-every", millis(o.page_every)},
      {"answer-grace", millis(o.answer_grace)},
      {"lines", [&](const std::string& v, const std::string&) { o.lines = v; }},
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    bool taken = false;
    for (const auto& [name, set] : table) {
      if (auto value = value_of(args, i, name)) {
        set(*value, "--" + name);
        taken = true;
        // Needed because the index may now stand on the value, which must not be tried as an
        // option.
        break;
      }
    }
    if (!taken) throw std::invalid_argument("unknown argument \"" + args[i] + "\"");
  }
  if (o.run <= Millis(0)) throw std::invalid_argument("--soak needs a number of minutes above 0");
  if (o.phase.low <= Millis(0)) throw std::invalid_argument("--phase must last");
  for (const auto* every : {&o.list_every, &o.page_every})
    if (*every <= Millis(0)) throw std::invalid_argument("--list-every and --page-every must last");
  return o;
}

}  // namespace link_soak
