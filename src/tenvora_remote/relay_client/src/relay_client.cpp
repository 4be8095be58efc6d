/*
 * Sends relay requests through an HttpSeam and turns what comes back into a RelayOutcome.
 * make_relay_client checks the origin, reduces it to scheme, host and port, and creates a seam
 * unless the caller brought one. send prefixes the stored origin to the request path, awaits the
 * response, and reads the body only if read_body accepts the status.
 */
#include "tenvora_remote/relay_client/relay_client.hpp"

#include "framework/net/https_url.hpp"

namespace tenvora_remote {

RelayClient::RelayClient(std::shared_ptr<fw::net::HttpSeam> seam, std::string origin,
                         std::chrono::milliseconds timeout)
    : seam_(std::move(seam)), origin_(std::move(origin)), timeout_(timeout) {}

boost::asio::awaitable<RelayOutcome> RelayClient::send(RelayRequest request,
                                                       std::function<bool(unsigned)> read_body,
                                                       RelayRequestOptions options) const {
  RelayOutcome out{RelayFailure::Unreachable, {}};
  fw::net::HttpRequest http;
  http.method = std::move(request.method);
  // Plain concatenation: make_relay_client adds no slash after the host, so the path has to begin
  // with one.
  http.url = origin_ + request.path;
  http.headers = std::move(request.headers);
  http.body = std::move(request.body);
  http.body_file = std::move(options.body_file);
  http.time_limit = options.time_limit.value_or(timeout_);
  auto sending = seam_->send(std::move(http));
  std::unique_ptr<fw::net::SeamResponse> response = co_await std::move(sending);
  // No response object means no status either, so the outcome stays Unreachable.
  if (!response) co_return out;
  out.response.status = response->status();
  out.failure.reset();
  if (!read_body(out.response.status)) co_return out;

  auto reading = response->read_all(options.body_limit);
  auto body = co_await std::move(reading);
  // The status stays set on a failed read, so a caller can see a 200 together with TooLarge or
  // BodyFailed.
  if (body)
    out.response.body = std::move(*body);
  else if (body.error_kind() == tenvora::ErrorKind::TooLarge)
    out.failure = RelayFailure::TooLarge;
  else
    out.failure = RelayFailure::BodyFailed;
  co_return out;
}

tenvora::Result<std::shared_ptr<RelayClient>> make_relay_client(
    const std::string& origin, std::chrono::milliseconds timeout,
    std::shared_ptr<fw::net::HttpSeam> seam) {
  const auto failed = [] { return tenvora::fail("could not initialize Remote HTTP"); };
  auto url = fw::net::parse_https_url(origin);
  if (!url) return failed();
  if (!seam) {
    auto made = fw::net::make_http_seam();
    if (!made) return failed();
    seam = std::move(*made);
  }
  // Requests name their own paths; only the scheme, host and port of the origin count.
  return std::make_shared<RelayClient>(std::move(seam), "https://" + url->host_header, timeout);
}

}  // namespace tenvora_remote
