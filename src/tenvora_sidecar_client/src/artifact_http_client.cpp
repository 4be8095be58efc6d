/*
 * Adapts the framework's HTTP client to the artifact interfaces. make_artifact_http builds one
 * client and wraps it; each send moves the request across field by field, opens the exchange and
 * wraps the answer in a response object. The body is pulled afterwards through read_body, piece by
 * piece into the caller's sink.
 */
#include "tenvora_sidecar_client/artifact_http_client.hpp"
#include "framework/net/http_client.hpp"

namespace tenvora_sidecar_client {

namespace {

namespace asio = boost::asio;

// Zero and negative durations become no value, so 0 ms leaves the limit unset instead of expiring
// at once, while 250 ms passes through.
std::optional<std::chrono::milliseconds> limit_of(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return std::nullopt;
  return limit;
}

class NetResponse : public HttpResponse {
 public:
  explicit NetResponse(fw::net::HttpResponse response) : response_(std::move(response)) {}

  unsigned status() const override { return response_.status(); }
  std::optional<std::string> header(std::string_view name) const override {
    return response_.header(name);
  }
  std::optional<std::uint64_t> declared_length() const override {
    return response_.content_length();
  }
  asio::awaitable<tenvora::Result<std::uint64_t>> read_body(std::uint64_t limit,
                                                            AwaitedBodySink take) override {
    // The lambda borrows `take` from this coroutine's frame, which outlives the read because the
    // read is awaited here.
    fw::net::HttpResponse::AwaitedBodySink pieces = [&take](std::span<const char> piece) {
      return take({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    };
    auto reading = response_.read_body_into(limit, std::move(pieces));
    co_return co_await std::move(reading);
  }

 private:
  fw::net::HttpResponse response_;
};

class NetArtifactHttp : public ArtifactHttp {
 public:
  explicit NetArtifactHttp(fw::net::HttpClient client) : client_(std::move(client)) {}

  asio::awaitable<std::unique_ptr<HttpResponse>> send(HttpRequest request) override {
    fw::net::HttpRequest out;
    out.method = std::move(request.method);
    out.url = std::move(request.url);
    out.headers = std::move(request.headers);
    out.body = std::move(request.body);
    out.body_file = std::move(request.body_file);
    out.time_limit = limit_of(request.time_limit);
    out.idle_limit = limit_of(request.idle_limit);
    auto opening = client_.open(std::move(out));
    auto opened = co_await std::move(opening);
    // A failed open is reported as null and its error dropped, so callers must test the pointer
    // before using it.
    if (!opened) co_return nullptr;
    co_return std::make_unique<NetResponse>(std::move(*opened));
  }

 private:
  fw::net::HttpClient client_;
};

}  // namespace

tenvora::Result<std::shared_ptr<ArtifactHttp>> make_artifact_http(
    std::optional<asio::any_io_executor> blocking) {
  auto client = fw::net::HttpClient::make(std::move(blocking));
  if (!client) return tenvora::fail("could not initialize Remote HTTP");
  return std::shared_ptr<ArtifactHttp>(std::make_shared<NetArtifactHttp>(std::move(*client)));
}

}  // namespace tenvora_sidecar_client
