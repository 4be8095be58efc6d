/*
 * Sends one HTTP request to the sidecar and turns the reply into a JSON value or an error. The
 * readers build the URL from path segments and pass it on as a call with a body limit; the call
 * itself adds the headers, checks status and size, and parses. Failures after the client is made
 * are reported with the caller's texts, not with the underlying error.
 */
#include "tenvora_remote_transport/sidecar/sidecar_request.hpp"

#include "framework/net/http_client.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/sidecar/sidecar_url.hpp"

namespace tenvora_remote_transport {

using tenvora::ErrorKind;
using tenvora::fail;

namespace {

tenvora::Error failed(std::string_view text) {
  return fail(std::string(text));
}

}  // namespace

boost::asio::awaitable<tenvora::Result<boost::json::value>> sidecar_json_call(
    tenvora_remote::SidecarConfig config, SidecarCall call, std::chrono::milliseconds limit,
    SidecarTexts texts) {
  auto client = fw::net::HttpClient::make();
  if (!client) co_return failed(kSidecarClientUnavailable);

  fw::net::HttpRequest request;
  request.method = std::move(call.method);
  request.url = std::move(call.url);
  request.headers = {{"x-quillomast-token", config.sidecar_token}, {"cache-control", "no-store"}};
  // A call without a JSON body sends neither body nor content type.
  if (call.json_body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::move(*call.json_body);
  }
  request.time_limit = limit;

  auto opening = client->open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) co_return failed(texts.request_failed);
  fw::net::HttpResponse& response = opened.value();
  // Only 200 counts as success; other 2xx codes such as 204 fail too.
  if (response.status() != 200) co_return failed(texts.bad_status);
  const auto declared = response.content_length();
  // Refuses an oversized reply before reading its body. A reply that declares no length is still
  // held to the limit by read_body below.
  if (declared && *declared > call.body_limit) co_return failed(texts.response_failed);

  auto reading = response.read_body(call.body_limit);
  auto body = co_await std::move(reading);
  if (!body) {
    // A body that outgrows the limit while being read gets its own text, apart from other read
    // failures.
    if (body.error_kind() == ErrorKind::TooLarge) co_return failed(texts.too_large);
    co_return failed(texts.response_failed);
  }
  auto value = tenvora_remote::protocol::parse_json(body.value());
  if (!value) co_return failed(texts.not_json);
  co_return std::move(*value);
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> local_sidecar_json(
    tenvora_remote::SidecarConfig config, std::vector<std::string> segments,
    std::chrono::milliseconds limit) {
  auto reading =
      read_sidecar_json(std::move(config), std::move(segments), limit, kSidecarBodyLimit);
  auto answer = co_await std::move(reading);
  co_return answer;
}

boost::asio::awaitable<tenvora::Result<boost::json::value>> read_sidecar_json(
    tenvora_remote::SidecarConfig config, std::vector<std::string> segments,
    std::chrono::milliseconds limit, std::size_t max_bytes) {
  // Built first, because config is moved into the call further down.
  auto url = local_sidecar_url(config, segments);
  if (!url) co_return std::move(url).take_error();
  SidecarCall call;
  call.url = std::move(url.value());
  call.body_limit = max_bytes;
  auto calling = sidecar_json_call(std::move(config), std::move(call), limit, kSidecarTexts);
  auto answer = co_await std::move(calling);
  co_return answer;
}

}  // namespace tenvora_remote_transport
