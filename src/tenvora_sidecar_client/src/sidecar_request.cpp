/*
 * Sends one request and returns its whole body, or an error in the caller's words. The checks run
 * in order: a response at all, its status, its declared length, and then the read itself. `http`,
 * `config` and `texts` are references used after suspension, so the caller must keep them alive
 * until the awaitable finishes.
 */
#include "tenvora_sidecar_client/sidecar_request.hpp"

#include "tenvora_sidecar_client/bounded_read.hpp"

namespace tenvora_sidecar_client {

using tenvora::ErrorKind;

fw::net::HeaderList sidecar_headers(const SidecarConfig& config) {
  return {{"x-quillomast-token", config.sidecar_token}, {"cache-control", "no-store"}};
}

boost::asio::awaitable<tenvora::Result<std::string>> sidecar_request(fw::net::HttpSeam& http,
                                                                     const SidecarConfig& config,
                                                                     SidecarCall call,
                                                                     const RequestTexts& texts) {
  fw::net::HttpRequest request;
  request.method = std::move(call.method);
  request.url = std::move(call.url);
  request.headers = sidecar_headers(config);
  // Presence decides, not content: an empty string still adds the content-type header.
  if (call.json_body) {
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::move(*call.json_body);
  }
  request.time_limit = call.time_limit;
  auto sending = http.send(std::move(request));
  std::unique_ptr<fw::net::SeamResponse> response = co_await std::move(sending);
  if (!response) co_return tenvora::fail(std::string(texts.request_failed));
  // Other success codes such as 204 fail here too, with the body left unread.
  if (response->status() != 200) co_return tenvora::fail(std::string(texts.bad_status));
  const auto declared = response->declared_length();
  // A length equal to the limit passes; without a declared length, only read_bounded enforces the
  // limit.
  if (declared && *declared > call.body_limit)
    co_return tenvora::fail(ErrorKind::TooLarge, std::string(texts.declared_too_large));
  auto reading = read_bounded(*response, call.body_limit);
  auto body = co_await std::move(reading);
  if (body) co_return std::move(*body);
  if (body.error_kind() == ErrorKind::TooLarge)
    co_return tenvora::fail(ErrorKind::TooLarge, std::string(texts.too_large));
  co_return tenvora::fail(std::string(texts.response_failed));
}

}  // namespace tenvora_sidecar_client
