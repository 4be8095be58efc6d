/*
 * Reads facts about the relay: its port from the origin text, and the desktop's accepted
 * connections from the request log its control endpoint returns.
 */
#include "support/relay_record.hpp"

#include <boost/json.hpp>
#include <string>

#include "support/e2e_host.hpp"

namespace transport_e2e {

std::uint16_t relay_port() {
  const auto& origin = E2eHost::relay().origin();
  return static_cast<std::uint16_t>(std::stoi(origin.substr(origin.rfind(':') + 1)));
}

std::vector<std::int64_t> accepted_desktop_connections(remote_test::TestApp& app) {
  std::vector<std::int64_t> out;
  const auto requests = E2eHost::relay().control(app, "GET", "/__control/requests");
  for (const auto& r : requests.at("requests").as_array()) {
    const auto& auth = r.at("auth");
    if (r.at("path") == "/v1/connect" && r.at("status") == 101 && auth.is_object() &&
        auth.at("role") == "desktop")
      out.push_back(r.at("at").to_number<std::int64_t>());
  }
  return out;
}

}  // namespace transport_e2e
