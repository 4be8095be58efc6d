/*
 * Reads typed arguments out of a command's call. Each reader first finds the key through a shared
 * lookup and then checks the JSON type, so the caller gets either the value or an Invalid error
 * that names the key and the command.
 */
#include <boost/json/serialize.hpp>

#include "desktop/commands.hpp"

namespace tenvora_desktop {

namespace {

tenvora::Error invalid(std::string_view key, const std::string& name, const std::string& detail) {
  return tenvora::fail(tenvora::ErrorKind::Invalid, "invalid args `" + std::string(key) +
                                                        "` for command `" + name + "`: " + detail);
}

// How the reader describes a value of the wrong type.
std::string found(const fw::Json& value) {
  // Scalars are shown with their value, so 5 reads "integer `5`"; arrays and objects are named by
  // shape alone, which keeps their contents out of the message.
  switch (value.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return std::string("boolean `") + (value.get_bool() ? "true" : "false") + "`";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      return "integer `" + boost::json::serialize(value) + "`";
    case boost::json::kind::double_:
      return "floating point `" + boost::json::serialize(value) + "`";
    case boost::json::kind::string:
      return "string " + boost::json::serialize(value);
    case boost::json::kind::array:
      return "sequence";
    case boost::json::kind::object:
      return "map";
  }
  return "value";
}

// The pointer leads into the call's own JSON, so it must not outlive the call's arguments.
tenvora::Result<const fw::Json*> lookup(const fw::InvokeCall& call, std::string_view key) {
  if (std::holds_alternative<fw::BytePayload>(call.args))
    return invalid(key, call.name,
                   "command " + call.name + " expected a value for key " + std::string(key) +
                       " but the IPC call used a bytes payload");
  const auto& json = std::get<fw::Json>(call.args);
  // Arguments that are not an object count as a missing key. A key present with a null value is
  // found, and the type check then refuses it.
  const auto* value = json.is_object() ? json.get_object().if_contains(key) : nullptr;
  if (!value)
    return invalid(key, call.name,
                   "command " + call.name + " missing required key " + std::string(key));
  return value;
}

}  // namespace

tenvora::Result<bool> CommandInputs::arg_bool(std::string_view key) const {
  auto value = lookup(call_, key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_bool())
    return invalid(key, call_.name, "invalid type: " + found(**value) + ", expected a boolean");
  return (*value)->get_bool();
}

tenvora::Result<std::string> CommandInputs::arg_string(std::string_view key) const {
  auto value = lookup(call_, key);
  if (!value) return std::move(value).take_error();
  if (!(*value)->is_string())
    return invalid(key, call_.name, "invalid type: " + found(**value) + ", expected a string");
  // Copies the text, so the result does not depend on the call staying alive.
  return std::string((*value)->get_string());
}

}  // namespace tenvora_desktop
