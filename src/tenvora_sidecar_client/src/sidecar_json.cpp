/*
 * Fetches text or JSON from the agent server through coroutines layered over sidecar_request. Some
 * build a GET from path segments, others take a ready call, and all of them end in
 * sidecar_text_call, which makes the client and sends. JSON is parsed only once the whole body has
 * arrived. Config, segments and call are taken by value, so each coroutine frame owns what it
 * needs while suspended.
 */
#include "tenvora_sidecar_client/sidecar_json.hpp"

#include "framework/json/strict_json.hpp"
#include "framework/net/http_seam.hpp"
#include "tenvora_sidecar_client/sidecar_url.hpp"

namespace tenvora_sidecar_client {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

tenvora::Error failed(std::string_view text) {
  return fail(std::string(text));
}

// A GET of the agent server's path, read up to `max_bytes`.
tenvora::Result<SidecarCall> get_call(const SidecarConfig& config,
                                      const std::vector<std::string>& segments,
                                      std::size_t max_bytes) {
  // An empty token, a refused base or a dot segment fails here, before any client is made.
  auto url = local_sidecar_url(config, segments);
  if (!url) return std::move(url).take_error();
  SidecarCall call;
  call.url = std::move(url.value());
  call.body_limit = max_bytes;
  return call;
}

}  // namespace

boost::asio::awaitable<tenvora::Result<std::string>> sidecar_text_call(
    SidecarConfig config, SidecarCall call, std::chrono::milliseconds limit, SidecarTexts texts) {
  auto http = fw::net::make_http_seam();
  if (!http) co_return failed(kSidecarClientUnavailable);
  // Replaces whatever time limit the call already carried.
  call.time_limit = limit;
  // Filled by position, with response_failed used twice: for a declared length over the limit and
  // for an unread body. With a limit of 524,288, a declared 600,000 gives that text, while a body
  // of undeclared length that grows past the limit gives too_large; both are of the kind TooLarge.
  const RequestTexts request_texts{texts.request_failed, texts.bad_status, texts.response_failed,
                                   texts.too_large, texts.response_failed};
  auto requesting = sidecar_request(**http, config, std::move(call), request_texts);
  auto body = co_await std::move(requesting);
  co_return body;
}

boost::asio::awaitable<tenvora::Result<std::string>> read_sidecar_text(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit,
    std::size_t max_bytes) {
  auto call = get_call(config, segments, max_bytes);
  if (!call) co_return std::move(call).take_error();
  // The config is moved away here, so get_call has to read it first.
  auto calling =
      sidecar_text_call(std::move(config), std::move(call.value()), limit, kSidecarTexts);
  auto answer = co_await std::move(calling);
  co_return answer;
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> sidecar_json_call(
    SidecarConfig config, SidecarCall call, std::chrono::milliseconds limit, SidecarTexts texts) {
  auto requesting = sidecar_text_call(std::move(config), std::move(call), limit, texts);
  auto body = co_await std::move(requesting);
  if (!body) co_return std::move(body).take_error();
  auto value = fw::strict_json::parse_json(*body);
  // The parser's own error is replaced by the caller's text.
  if (!value) co_return failed(texts.not_json);
  co_return std::move(*value);
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> local_sidecar_json(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit) {
  auto reading =
      read_sidecar_json(std::move(config), std::move(segments), limit, kSidecarBodyLimit);
  auto answer = co_await std::move(reading);
  co_return answer;
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> read_sidecar_json(
    SidecarConfig config, std::vector<std::string> segments, std::chrono::milliseconds limit,
    std::size_t max_bytes) {
  auto call = get_call(config, segments, max_bytes);
  if (!call) co_return std::move(call).take_error();
  auto calling =
      sidecar_json_call(std::move(config), std::move(call.value()), limit, kSidecarTexts);
  auto answer = co_await std::move(calling);
  co_return answer;
}

}  // namespace tenvora_sidecar_client
