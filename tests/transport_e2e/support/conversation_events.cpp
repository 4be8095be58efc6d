/*
 * Matches the phone's output lines against an expected desktop event, and builds numbered message
 * histories for seeding conversations.
 */
#include "support/conversation_events.hpp"

#include <boost/json.hpp>

#include "support/phone_process.hpp"

namespace transport_e2e {

namespace json = boost::json;

// A line without "event" is just no match, but an event line must have a type and an object
// payload, or the accessors throw.
bool desktop_event(const json::value& line, const std::string& type, const std::string& id) {
  if (!has(line, "event")) return false;
  const auto& event = line.at("event").as_object();
  if (event.at("type") != type.c_str()) return false;
  const auto& payload = event.at("payload").as_object();
  const auto* request = payload.if_contains("request_id");
  const auto* task = payload.if_contains("task_id");
  return (request != nullptr && *request == id.c_str()) || (task != nullptr && *task == id.c_str());
}

// For count 2 and prefix "m": user "m 0" at 1765500000, then assistant "m 1" at 1765500001. Times
// rise with the index, so sorting by "ts" keeps the array's order.
json::array conversation_messages(std::size_t count, const std::string& prefix) {
  json::array out;
  for (std::size_t i = 0; i < count; ++i)
    out.push_back(json::object{{"role", i % 2 ? "assistant" : "user"},
                               {"content", prefix + " " + std::to_string(i)},
                               {"ts", 1765500000 + i}});
  return out;
}

}  // namespace transport_e2e
