/*
 * Posts JSON to the Relay and turns what comes back into a value or a failure text.
 * relay_post_allow_error does the exchange and hands over a parsed reply of any status, for
 * callers that tell statuses apart. relay_post builds on it and lets only 2xx through, so failures
 * of sending, size and parsing read the same from both.
 */
#include "relay_calls.hpp"

#include <algorithm>

#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/secrets/secret_text.hpp"

namespace tenvora_remote {

namespace {

// The code ends up inside failure texts, so a reply can add no more than 64 characters of this
// small set to them.
bool valid_code(std::string_view code) {
  return code.size() <= 64 && std::all_of(code.begin(), code.end(), [](char c) {
           return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
         });
}

// Each step gives null when the reply has another shape, so one test at the end covers a missing
// error, a missing code and values of the wrong kind.
std::optional<std::string> error_code(const boost::json::value& value) {
  const auto* reply = value.if_object();
  const auto* error = reply ? reply->if_contains("error") : nullptr;
  const auto* fields = error ? error->if_object() : nullptr;
  const auto* code = fields ? fields->if_contains("code") : nullptr;
  if (!code || !code->is_string() || !valid_code(code->get_string())) return std::nullopt;
  return std::string(code->get_string());
}

}  // namespace

std::optional<std::uint64_t> reply_integer(const boost::json::value* value) {
  if (!value) return std::nullopt;
  return protocol::as_unsigned(*value);
}

std::string code_or_unknown(const RelayReply& reply) {
  return reply.code.value_or("unknown_error");
}

boost::asio::awaitable<tenvora::Result<RelayReply>> relay_post_allow_error(RelayClient& http,
                                                                           std::string path,
                                                                           std::string body) {
  // Checked before anything is sent; a body of exactly the limit passes.
  if (body.size() > kRelayBodyLimit)
    co_return tenvora::fail(tenvora::ErrorKind::TooLarge, "Relay request is too large");
  RelayRequest request{"POST",
                       std::move(path),
                       {{"content-type", "application/json"},
                        {"accept", "application/json"},
                        {"cache-control", "no-store"}},
                       std::move(body)};
  // True for any status, because the callers judge the status themselves, as refresh_pairing does
  // with 409.
  auto sending = http.send(std::move(request), [](unsigned) { return true; });
  RelayOutcome outcome = co_await std::move(sending);
  if (outcome.failure) {
    switch (*outcome.failure) {
      case RelayFailure::Unreachable:
        co_return tenvora::fail(tenvora::ErrorKind::Unreachable, "Relay is unreachable");
      case RelayFailure::TooLarge:
        co_return tenvora::fail(tenvora::ErrorKind::TooLarge, "Relay response is too large");
      case RelayFailure::BodyFailed:
        co_return tenvora::fail("Relay response failed");
    }
  }
  auto value = protocol::parse_json(outcome.response.body.value_or(""));
  // Replies carry tokens; the parsed value keeps what the caller needs.
  if (outcome.response.body) wipe_string(*outcome.response.body);
  if (!value) co_return tenvora::fail("invalid Relay response");
  RelayReply reply;
  reply.status = static_cast<std::uint16_t>(outcome.response.status);
  // Has to be read before the value is moved into the reply.
  reply.code = error_code(*value);
  reply.value = std::move(*value);
  co_return reply;
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> relay_post(RelayClient& http,
                                                                       std::string path,
                                                                       std::string body) {
  auto posting = relay_post_allow_error(http, std::move(path), std::move(body));
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply).take_error();
  // A 409 with the code claim_required becomes "Relay request failed (claim_required)"; without a
  // usable code the brackets hold unknown_error.
  if (reply->status < 200 || reply->status > 299)
    co_return tenvora::fail("Relay request failed (" + code_or_unknown(*reply) + ")");
  co_return std::move(reply->value);
}

}  // namespace tenvora_remote
