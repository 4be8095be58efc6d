/*
 * Fetches one JSON document from the local sidecar over HTTP, within a time limit and a size
 * limit. The steps run in a fixed order, from building the URL through opening the request,
 * checking the status and reading the body to parsing it, and the first failure ends the call.
 * Apart from URL errors, which pass through unchanged, failures are reported with fixed texts, so
 * details of the underlying error are dropped.
 */
#include "tenvora_remote_transport/conversations/conversation_read.hpp"

#include "framework/net/http_client.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote_transport/sidecar_request.hpp"
#include "tenvora_remote_transport/sidecar_url.hpp"

namespace tenvora_remote_transport {

namespace {

tenvora::Error failed(std::string_view text) {
  return tenvora::fail(std::string(text));
}

}  // namespace

boost::asio::awaitable<tenvora::Result<boost::json::value>> read_sidecar_json(
    tenvora_remote::SidecarConfig config, std::vector<std::string> segments,
    std::chrono::milliseconds limit, std::size_t max_bytes) {
  auto url = local_sidecar_url(config, segments);
  if (!url) co_return std::move(url).take_error();
  auto client = fw::net::HttpClient::make();
  if (!client) co_return failed(kSidecarClientUnavailable);

  fw::net::HttpRequest request;
  request.url = std::move(url.value());
  request.headers = {{"x-quillomast-token", config.sidecar_token}, {"cache-control", "no-store"}};
  request.time_limit = limit;

  const SidecarTexts& texts = kSidecarTexts;
  auto opening = client->open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) co_return failed(texts.request_failed);
  fw::net::HttpResponse& response = opened.value();
  if (response.status() != 200) co_return failed(texts.bad_status);
  const auto declared = response.content_length();
  // A declared length over the limit is refused before the body is read. The response may declare
  // none, so read_body enforces the same limit.
  if (declared && *declared > max_bytes) co_return failed(texts.response_failed);

  auto reading = response.read_body(max_bytes);
  auto body = co_await std::move(reading);
  if (!body) {
    if (body.error_kind() == tenvora::ErrorKind::TooLarge) co_return failed(texts.too_large);
    co_return failed(texts.response_failed);
  }
  auto value = tenvora_remote::protocol::parse_json(body.value());
  if (!value) co_return failed(texts.not_json);
  co_return std::move(*value);
}

}  // namespace tenvora_remote_transport
