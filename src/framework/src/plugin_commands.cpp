#include "plugin_commands.hpp"

#include <algorithm>
#include <cctype>

#include "bridge_script.hpp"
#include "framework/authority.hpp"

namespace fw::detail {

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
  });
}

namespace {
const boost::json::object* object_args(const InvokeArgs& args) {
  const auto* json = std::get_if<Json>(&args);
  return json && json->is_object() ? &json->get_object() : nullptr;
}

// Listeners live in the page; the shell only checks the request and acknowledges it.
void answer_event_command(bool listen, const InvokeArgs& args, Reply& reply) {
  const auto* object = object_args(args);
  const auto* event = object ? object->if_contains("event") : nullptr;
  if (!event || !event->is_string() || !valid_event_name(event->get_string())) {
    reply.reject(
        "invalid args `event`: Event name must include only alphanumeric characters, `-`, `/`, `:` "
        "and `_`.");
    return;
  }
  const auto* id = object->if_contains(listen ? "handler" : "eventId");
  if (!id || !id->is_int64()) {
    reply.reject(std::string("invalid args `") + (listen ? "handler" : "eventId") +
                 "`: expected a number");
    return;
  }
  reply.resolve(listen ? Json(id->get_int64()) : Json(nullptr));
}
}  // namespace

void answer_plugin_command(const std::string& name, const InvokeArgs& args, Reply& reply) {
  if (name == kEventListen) return answer_event_command(true, args, reply);
  if (name == kEventUnlisten) return answer_event_command(false, args, reply);
  reply.reject(not_found_text(name));
}

}  // namespace fw::detail
