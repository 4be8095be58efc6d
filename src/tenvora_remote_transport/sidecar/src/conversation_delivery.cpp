/*
 * Hands a continuation text to a desktop conversation through the agent server and reports whether
 * it was "started" or "steered". The ids and the text are checked before a URL is built; then one
 * POST carries the text with its delivery id, and `delivery_mode` accepts the reply only when it
 * repeats that id. `scoped_remote_delivery_id` derives such an id from a route, a session and a
 * task, so the same three give the same id again.
 */
#include "tenvora_remote_transport/sidecar/conversation_delivery.hpp"

#include <span>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/sidecar/conversation_page.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"
#include "tenvora_sidecar_client/sidecar_json.hpp"
#include "tenvora_sidecar_client/sidecar_url.hpp"

namespace tenvora_remote_transport {

using tenvora_sidecar_client::local_sidecar_url;
using tenvora_sidecar_client::sidecar_json_call;
using tenvora_sidecar_client::SidecarCall;
using tenvora_sidecar_client::SidecarTexts;

namespace json = boost::json;
using tenvora::fail;

namespace {

// Nothing answered, or the answer unread, is a failure; a refusal is the agent server's word.
constexpr SidecarTexts kDeliveryTexts{kContinuationFailed, kContinuationRejected,
                                      kContinuationFailed, kInvalidContinuationResponse,
                                      kInvalidContinuationResponse};

}  // namespace

// Hashes the label and the three parts, a line feed before each part, so that "ab","c" and
// "a","bc" give different ids. Unlike `digest_id`, it encodes the whole 32-byte hash, not the
// first 16 bytes, and puts "delivery_" in front.
std::string scoped_remote_delivery_id(std::string_view route_id, std::string_view session_id,
                                      std::string_view task_id) {
  std::string joined(DELIVERY_LABEL);
  for (std::string_view part : {route_id, session_id, task_id}) {
    joined += '\n';
    joined += part;
  }
  const auto hash = tenvora_remote::crypto::sha256(std::string_view(joined));
  return "delivery_" +
         tenvora_remote::b64_encode(std::span<const std::uint8_t>(hash.data(), hash.size()));
}

// Strict on purpose of the contract: a reply that is no object, has a fourth kind of key, or does
// not confirm this delivery counts as rejected.
tenvora::Result<std::string> delivery_mode(const json::value& reply, std::string_view delivery_id) {
  const json::object* object = reply.if_object();
  if (object == nullptr) return fail(kContinuationRejected);
  for (const auto& member : *object) {
    const std::string_view key = member.key();
    if (key != "ok" && key != "delivery_id" && key != "delivery")
      return fail(kContinuationRejected);
  }
  const json::value* ok = object->if_contains("ok");
  const json::value* id = object->if_contains("delivery_id");
  // "ok" must be the boolean true, and the id must equal the one sent, so a reply about another
  // delivery is not taken for this one.
  if (ok == nullptr || !ok->is_bool() || !ok->get_bool() || id == nullptr || !id->is_string() ||
      id->get_string() != delivery_id) {
    return fail(kContinuationRejected);
  }
  const json::value* mode = object->if_contains("delivery");
  // Here the server has confirmed the delivery, so a missing or unknown mode is reported as an
  // invalid response, not as a rejection.
  if (mode == nullptr || !mode->is_string() ||
      (mode->get_string() != "started" && mode->get_string() != "steered")) {
    return fail(kInvalidContinuationResponse);
  }
  return std::string(mode->get_string());
}

// The content limit counts bytes, not characters, and empty content is refused.
bool deliverable_continuation(std::string_view conversation_id, std::string_view content) {
  return valid_conversation_id(conversation_id) && !content.empty() &&
         content.size() <= kContinuationMaxBytes;
}

boost::asio::awaitable<tenvora::Result<std::string>> desktop_conversation_deliver(
    tenvora_remote::SidecarConfig config, std::string conversation_id, std::string delivery_id,
    std::string content, std::chrono::milliseconds limit) {
  // The delivery id has to pass the same rule as a conversation id: 1 to 128 letters, digits, "-"
  // or "_".
  if (!deliverable_continuation(conversation_id, content) || !valid_conversation_id(delivery_id)) {
    co_return fail(kInvalidContinuation);
  }
  // Built while `config` is still whole: the call below moves it away.
  auto url = local_sidecar_url(
      config, {"v1", "tenvora", "remote", "conversations", conversation_id, "deliver"});
  if (!url) co_return std::move(url).take_error();
  SidecarCall call;
  call.method = "POST";
  call.url = std::move(url.value());
  call.json_body = tenvora_remote::protocol::CompactObject()
                       .text("content", content)
                       .text("delivery_id", delivery_id)
                       .finish();
  auto calling = sidecar_json_call(std::move(config), std::move(call), limit, kDeliveryTexts);
  auto reply = co_await std::move(calling);
  if (!reply) co_return std::move(reply).take_error();
  co_return delivery_mode(reply.value(), delivery_id);
}

}  // namespace tenvora_remote_transport
