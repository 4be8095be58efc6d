#include "netns/port_filter.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "netns/nft.hpp"

namespace netns_test {

namespace {

const std::string kTable = "inet tenvora_netns";

// Each way: the packet's field that holds the port, the suffix of its counters' names, and where
// its counts go.
struct WayRule {
  const char* field;
  const char* counter;
  PortFilter::Way PortFilter::Counts::*counts;
};
constexpr WayRule kWays[] = {{"dport", "to", &PortFilter::Counts::to_port},
                             {"sport", "from", &PortFilter::Counts::from_port}};

// The packets counted so far by the named counter of the listing.
tenvora::Result<std::uint64_t> packets(const std::string& listing, const std::string& counter) {
  const auto at = listing.find("counter " + counter + " {");
  const auto field = listing.find("packets ", at);
  std::uint64_t value = 0;
  if (at == std::string::npos || field == std::string::npos ||
      std::from_chars(listing.data() + field + 8, listing.data() + listing.size(), value).ec !=
          std::errc())
    return tenvora::fail("no counter " + counter + " in:\n" + listing);
  return value;
}

}  // namespace

tenvora::Result<PortFilter> PortFilter::open(std::uint16_t port) {
  // Made anew, so rules and counts left by an earlier filter of the process do not count.
  std::string script = "add table " + kTable + "\ndelete table " + kTable + "\ntable " + kTable +
                       " {\n  chain input { type filter hook input priority 0; policy accept; }\n";
  for (const auto& way : kWays)
    script += std::string("  counter seen_") + way.counter + " {}\n  counter dropped_" +
              way.counter + " {}\n";
  auto made = run_nft(script + "}\n");
  if (!made) return std::move(made).take_error();
  PortFilter filter(port);
  auto cleared = filter.clear();
  if (!cleared) return std::move(cleared).take_error();
  return filter;
}

PortFilter::PortFilter(PortFilter&& other) noexcept
    : port_(other.port_), owned_(std::exchange(other.owned_, false)) {}

PortFilter::~PortFilter() {
  if (owned_) (void)run_nft("delete table " + kTable + "\n");
}

tenvora::Result<void> PortFilter::drop_percent(int percent) {
  if (percent < 0 || percent > 100) return tenvora::fail("a share in percent is 0 to 100");
  // On loopback the input hook sees each packet once: to the port on its way in, from the port
  // on its way back. One transaction, so no packet meets a chain half rewritten.
  std::string script = "flush chain " + kTable + " input\n";
  for (const auto& way : kWays) {
    const std::string match =
        "add rule " + kTable + " input tcp " + way.field + " " + std::to_string(port_) + " ";
    script += match + "counter name seen_" + way.counter + "\n";
    if (percent == 100)
      script += match + "counter name dropped_" + way.counter + " drop\n";
    else if (percent > 0)
      script += match + "numgen random mod 100 < " + std::to_string(percent) +
                " counter name dropped_" + way.counter + " drop\n";
  }
  auto applied = run_nft(script);
  if (!applied) return std::move(applied).take_error();
  return {};
}

tenvora::Result<PortFilter::Counts> PortFilter::counts() const {
  std::string script;
  for (const auto& way : kWays)
    script += "list counter " + kTable + " seen_" + way.counter + "\nlist counter " + kTable +
              " dropped_" + way.counter + "\n";
  auto listing = run_nft(script);
  if (!listing) return std::move(listing).take_error();
  Counts counts;
  for (const auto& way : kWays) {
    auto seen = packets(*listing, std::string("seen_") + way.counter);
    if (!seen) return std::move(seen).take_error();
    auto dropped = packets(*listing, std::string("dropped_") + way.counter);
    if (!dropped) return std::move(dropped).take_error();
    counts.*way.counts = {*seen, *dropped};
  }
  return counts;
}

}  // namespace netns_test
