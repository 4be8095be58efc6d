/*
 * Turns a command's outcome into the JSON text given to send(): a value when ok, otherwise an
 * error with kind and message.
 */
#include "framework/bridge_answer.hpp"

#include <boost/json/serialize.hpp>

#include <tenvora/error_kind_names.hpp>

namespace fw {

void BridgeAnswerSink::deliver(bool ok, Json value) {
  if (!ok) {
    // A failure that is not a string becomes its own JSON text: an object {"code":3} arrives as
    // that message.
    deliver_error(tenvora::fail(value.is_string() ? std::string(value.get_string())
                                                  : boost::json::serialize(value)));
    return;
  }
  boost::json::object answer;
  answer["ok"] = true;
  answer["value"] = std::move(value);
  send(boost::json::serialize(answer));
}

void BridgeAnswerSink::deliver_error(const tenvora::Error& error) {
  boost::json::object failure;
  failure["kind"] = tenvora::kind_name(error.kind);
  failure["message"] = error.message;
  boost::json::object answer;
  answer["ok"] = false;
  answer["error"] = std::move(failure);
  send(boost::json::serialize(answer));
}

}  // namespace fw
