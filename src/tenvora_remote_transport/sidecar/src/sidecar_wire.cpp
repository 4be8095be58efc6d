/*
 * Translates between the sidecar's JSON messages and the program's own values. Incoming text is
 * parsed and checked for a string "type" before its contents are used; the ready check applies the
 * same test to one expected type. Outgoing messages are written straight to text by a small
 * chained writer that escapes keys and strings, with no JSON tree in between.
 */
#include "tenvora_remote_transport/sidecar/sidecar_wire.hpp"

#include <boost/json/serialize.hpp>

#include "tenvora_remote/protocol/json.hpp"

namespace tenvora_remote_transport {

namespace json = boost::json;
using tenvora::ErrorKind;
using tenvora::fail;
using tenvora_remote::protocol::append_json_string;
using tenvora_remote::protocol::parse_json;

namespace {

// Keys are given in sorted order by each writer below.
class Wire {
 public:
  // Returns the writer itself, so that fields can be chained until done() closes the object.
  Wire& text(std::string_view key, std::string_view value) {
    open(key);
    append_json_string(out_, value);
    return *this;
  }
  Wire& flag(std::string_view key, bool value) {
    open(key);
    out_ += value ? "true" : "false";
    return *this;
  }
  std::string done() { return out_ + "}"; }

 private:
  void open(std::string_view key) {
    // The buffer starts as "{", so a size of 1 means no field has been written and no comma is
    // due.
    if (out_.size() > 1) out_ += ',';
    append_json_string(out_, key);
    out_ += ':';
  }
  std::string out_ = "{";
};

}  // namespace

tenvora::Result<SidecarMessage> read_sidecar_message(std::string_view text) {
  // Checked before parsing, so an oversized event costs no parse.
  if (text.size() > kSidecarMessageLimit)
    return fail(ErrorKind::TooLarge, "local sidecar event too large");
  auto parsed = parse_json(text);
  if (!parsed || !parsed->is_object())
    return fail(ErrorKind::Invalid, "invalid local sidecar event");
  const json::object& object = parsed->get_object();
  const auto* type = object.if_contains("type");
  if (type == nullptr || !type->is_string())
    return fail(ErrorKind::Invalid, "invalid local sidecar event");
  SidecarMessage message{std::string(type->get_string()), std::nullopt};
  // "data" is optional: when it is missing or not an object, the message is still accepted and its
  // data stays empty.
  if (const auto* data = object.if_contains("data"); data != nullptr && data->is_object())
    message.data = data->get_object();
  return message;
}

tenvora::Result<void> check_ready_message(std::string_view text) {
  auto parsed = parse_json(text);
  // Text that is not JSON is Invalid, while well-formed JSON without the type "ready", including a
  // non-object such as 5, is Refused below.
  if (!parsed) return fail(ErrorKind::Invalid, "invalid local sidecar ready event");
  const auto* object = parsed->if_object();
  const auto* type = object == nullptr ? nullptr : object->if_contains("type");
  if (type == nullptr || !type->is_string() || type->get_string() != "ready")
    return fail(ErrorKind::Refused, "local sidecar did not become ready");
  return {};
}

std::string compact_json(const json::value& value) {
  return json::serialize(value);
}

std::string user_message_wire(std::string_view content) {
  // The content "hi" gives {"text":"hi","type":"user_message"}; quotes and control characters in
  // it are escaped.
  return Wire().text("text", content).text("type", "user_message").done();
}

std::string interrupt_wire() {
  return R"({"type":"interrupt"})";
}

std::string approval_wire(bool once) {
  // Approval covers a single use: true sends "once" and false sends "deny".
  return Wire().text("decision", once ? "once" : "deny").text("type", "approval").done();
}

std::string directory_response_wire(bool granted, std::string_view path, bool writable) {
  // All four fields are sent even when access is not granted, so path and writable need values in
  // that case too.
  return Wire()
      .flag("granted", granted)
      .text("path", path)
      .text("type", "directory_response")
      .flag("writable", writable)
      .done();
}

std::string question_response_wire(std::string_view answer) {
  return Wire().text("answer", answer).text("type", "question_response").done();
}

std::string plan_response_wire(bool approved, std::string_view feedback) {
  // The mode is fixed, and feedback is sent whether or not the plan was approved; an empty one
  // goes out as "".
  return Wire()
      .flag("approved", approved)
      .text("feedback", feedback)
      .text("mode", "interactive")
      .text("type", "plan_response")
      .done();
}

}  // namespace tenvora_remote_transport
