/*
 * Sends one HTTPS request and gathers the whole body in memory as bytes. The URL is checked before
 * a client is made, then the coroutine waits first for the response to open and then for its body,
 * up to body_limit. Each stage that fails ends the request with its own message. The HTTP status
 * is handed back unjudged, so an error page counts as a success here and the caller must look at
 * the status.
 */
#include "framework/updater/https_get.hpp"

#include "framework/net/http_client.hpp"
#include "framework/net/https_url.hpp"

namespace fw::updater {

namespace net = boost::asio;

net::awaitable<tenvora::Result<HttpsResponse>> https_request(std::string method, std::string url,
                                                             std::string accept, std::string body,
                                                             std::chrono::milliseconds idle_limit,
                                                             std::size_t body_limit) {
  auto target = fw::net::parse_https_url(url);
  if (!target) co_return tenvora::fail("not an https URL: " + url);
  auto client = fw::net::HttpClient::make();
  if (!client) co_return tenvora::fail("could not set up TLS");

  fw::net::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  if (!accept.empty()) request.headers.emplace_back("Accept", std::move(accept));
  // A body is announced as JSON whatever the method, so callers must pass JSON text or nothing.
  if (!body.empty()) request.headers.emplace_back("Content-Type", "application/json");
  request.body = std::move(body);
  request.idle_limit = idle_limit;

  auto opening = client->open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) co_return tenvora::fail("could not reach " + target->host_header);
  auto reading = opened->read_body(body_limit);
  auto read = co_await std::move(reading);
  if (!read && read.error_kind() == tenvora::ErrorKind::TooLarge)
    co_return tenvora::fail("the response from " + target->host_header + " is too large");
  if (!read) co_return tenvora::fail("the response from " + target->host_header + " was cut off");
  co_return HttpsResponse{opened->status(), std::vector<std::uint8_t>(read->begin(), read->end())};
}

}  // namespace fw::updater
