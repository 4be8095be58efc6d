/*
 * Puts the HTTP client behind an abstract interface, so callers can send a request and read its
 * response without depending on the client. make_http_seam builds the client and hands it out as a
 * shared seam; send opens a request and wraps the response it gets. The body is then passed on in
 * pieces by read_body, or gathered into one string by read_all, which needs nothing but read_body
 * and so works for other implementations of the interface too.
 */
#include "framework/net/http_seam.hpp"

namespace fw::net {

namespace {

namespace asio = boost::asio;

// Being a coroutine, it copies the bytes when awaited and not when called, so `body` and the
// memory behind `piece` must live until then.
asio::awaitable<bool> append_piece(std::string& body, std::span<const std::uint8_t> piece) {
  body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  co_return true;
}

class ClientResponse : public SeamResponse {
 public:
  explicit ClientResponse(HttpResponse response) : response_(std::move(response)) {}

  unsigned status() const override { return response_.status(); }
  std::optional<std::string> header(std::string_view name) const override {
    return response_.header(name);
  }
  std::optional<std::uint64_t> declared_length() const override {
    return response_.content_length();
  }
  asio::awaitable<tenvora::Result<std::uint64_t>> read_body(std::uint64_t limit,
                                                            AwaitedBodySink take) override {
    // Changes the element type of the span without copying. Holding `take` by reference is fine
    // because it lives in this coroutine's frame until the read below has finished.
    HttpResponse::AwaitedBodySink pieces = [&take](std::span<const char> piece) {
      return take({reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()});
    };
    auto reading = response_.read_body_into(limit, std::move(pieces));
    co_return co_await std::move(reading);
  }

 private:
  HttpResponse response_;
};

class ClientSeam : public HttpSeam {
 public:
  explicit ClientSeam(HttpClient client) : client_(std::move(client)) {}

  asio::awaitable<std::unique_ptr<SeamResponse>> send(HttpRequest request) override {
    auto opening = client_.open(std::move(request));
    auto opened = co_await std::move(opening);
    // The reason for the failure is dropped here: callers get a null pointer and must test for it.
    if (!opened) co_return nullptr;
    co_return std::make_unique<ClientResponse>(std::move(*opened));
  }

 private:
  HttpClient client_;
};

}  // namespace

asio::awaitable<tenvora::Result<std::string>> SeamResponse::read_all(std::uint64_t limit) {
  std::string body;
  AwaitedBodySink keep = [&body](std::span<const std::uint8_t> piece) {
    return append_piece(body, piece);
  };
  auto reading = read_body(limit, std::move(keep));
  auto read = co_await std::move(reading);
  // A failed read discards what `body` has gathered, so a caller does not get a partial body.
  if (!read) co_return std::move(read).take_error();
  co_return body;
}

tenvora::Result<std::shared_ptr<HttpSeam>> make_http_seam(
    std::optional<asio::any_io_executor> blocking) {
  auto client = HttpClient::make(std::move(blocking));
  if (!client) return std::move(client).take_error();
  return std::shared_ptr<HttpSeam>(std::make_shared<ClientSeam>(std::move(*client)));
}

}  // namespace fw::net
