/*
 * Implements RelayHttp on top of an HttpClient. make_relay_http rejects an origin that does not
 * parse as an HTTPS URL, creates the client, and passes on only the scheme and host part of the
 * origin. Each send builds a request from that origin, opens it, records the status, and lets
 * read_body decide whether the body is fetched. Failures are returned in the outcome: Unreachable
 * before a status is known, TooLarge or BodyFailed after.
 */
#include "tenvora_remote/relay_client/relay_http.hpp"

#include "framework/net/http_client.hpp"
#include "framework/net/https_url.hpp"

namespace tenvora_remote {

namespace {

namespace net = boost::asio;

class NetRelayHttp : public RelayHttp {
 public:
  NetRelayHttp(std::string origin, std::chrono::milliseconds timeout, fw::net::HttpClient client)
      : origin_(std::move(origin)), timeout_(timeout), client_(std::move(client)) {}

  net::awaitable<RelayOutcome> send(RelayRequest request, std::function<bool(unsigned)> read_body,
                                    RelayRequestOptions options) override {
    RelayOutcome out{RelayFailure::Unreachable, {}};
    fw::net::HttpRequest http;
    http.method = std::move(request.method);
    http.url = origin_ + request.path;
    http.headers = std::move(request.headers);
    http.body = std::move(request.body);
    http.body_file = std::move(options.body_file);
    // A time limit in the options replaces the default for this request; with 30 s as default and
    // 5 s given, 5 s applies.
    http.time_limit = options.time_limit.value_or(timeout_);
    auto opening = client_.open(std::move(http));
    auto opened = co_await std::move(opening);
    if (!opened) co_return out;
    out.response.status = opened->status();
    // Having a status clears the failure, so an error status such as 404 counts as an answer, not
    // as Unreachable.
    out.failure.reset();
    if (!read_body(out.response.status)) co_return out;

    auto reading = opened->read_body(options.body_limit);
    auto body = co_await std::move(reading);
    if (body)
      out.response.body = std::move(*body);
    else if (body.error_kind() == tenvora::ErrorKind::TooLarge)
      out.failure = RelayFailure::TooLarge;
    else
      out.failure = RelayFailure::BodyFailed;
    co_return out;
  }

 private:
  std::string origin_;
  std::chrono::milliseconds timeout_;
  fw::net::HttpClient client_;
};

}  // namespace

tenvora::Result<std::shared_ptr<RelayHttp>> make_relay_http(const std::string& origin,
                                                            std::chrono::milliseconds timeout) {
  const auto failed = [] { return tenvora::fail("could not initialize Remote HTTP"); };
  auto url = fw::net::parse_https_url(origin);
  if (!url) return failed();
  auto client = fw::net::HttpClient::make();
  if (!client) return failed();
  // Requests name their own paths; only the scheme, host and port of the origin count.
  return std::shared_ptr<RelayHttp>(
      std::make_shared<NetRelayHttp>("https://" + url->host_header, timeout, std::move(*client)));
}

}  // namespace tenvora_remote
