/*
 * Narrows the host's phone output to a single task. Commands are sent with the task's id filled
 * in, and waits and lists filter the printed lines by that id. The waits search from the first
 * line, so an event that has already been printed is returned at once.
 */
#include "support/task_session.hpp"

#include <boost/json.hpp>

namespace transport_e2e {

namespace json = boost::json;

namespace {

// An empty `type` matches any event of the task. A payload that is not an object, or has no task
// id, is no match.
bool event_of(const json::value& line, const std::string& task_id, const std::string& type) {
  if (!has(line, "event")) return false;
  const auto& event = line.at("event").as_object();
  if (!type.empty() && event.at("type") != type.c_str()) return false;
  const auto* payload = event.at("payload").if_object();
  const auto* id = payload ? payload->if_contains("task_id") : nullptr;
  return id && *id == task_id.c_str();
}

}  // namespace

void TaskSession::start(const std::string& content) {
  command("start", json::object{{"content", content}});
}

void TaskSession::command(const std::string& name, json::object args) {
  // Replaces any task id in `args`: command("cancel", {}) for task "t1" sends
  // {"cancel":{"task_id":"t1"}}.
  args["task_id"] = task_id_;
  host_.phone().send(json::object{{name, std::move(args)}});
}

json::value TaskSession::wait_terminal() {
  const auto line = host_.phone().wait_for([&](const json::value& l) {
    return has(l, "terminal") && l.at("terminal").at("task_id") == task_id_.c_str();
  });
  return line.is_null() ? line : line.at("terminal");
}

json::value TaskSession::summary() {
  return host_.phone().ask(json::object{{"task", json::object{{"task_id", task_id_}}}}, "task");
}

json::value TaskSession::wait_event(const std::string& type) {
  const auto line =
      host_.phone().wait_for([&](const json::value& l) { return event_of(l, task_id_, type); });
  return line.is_null() ? line : line.at("event");
}

std::vector<json::value> TaskSession::events() const {
  std::vector<json::value> out;
  for (const auto& line : host_.phone().lines())
    if (event_of(line, task_id_, "")) out.push_back(line.at("event"));
  return out;
}

std::vector<std::string> TaskSession::event_types() const {
  std::vector<std::string> out;
  for (const auto& e : events()) out.emplace_back(e.at("type").as_string());
  return out;
}

// For "/ws/session/abc?x=1" the prefix is 12 long and the "?" is at 15, so three characters,
// "abc", are returned. Any other prefix gives an empty string.
std::string session_of_path(const std::string& path) {
  const std::string prefix = "/ws/session/";
  if (path.rfind(prefix, 0) != 0) return "";
  const auto end = path.find('?');
  return path.substr(prefix.size(), end == std::string::npos ? end : end - prefix.size());
}

}  // namespace transport_e2e
