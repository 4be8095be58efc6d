#include "support/fake_http.hpp"

namespace artifact_test {

namespace ra = tenvora_remote::artifact;

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> ScriptedResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers_)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> ScriptedResponse::read_body(
    std::uint64_t limit, ra::AwaitedBodySink take) {
  using tenvora::ErrorKind;
  if (declared_ && *declared_ > limit) co_return tenvora::fail(ErrorKind::TooLarge, "too large");
  std::uint64_t received = 0;
  while (next_ < pieces_.size()) {
    const std::string& piece = pieces_[next_++];
    if (piece.size() > limit - received) co_return tenvora::fail(ErrorKind::TooLarge, "too large");
    received += piece.size();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                              piece.size());
    const bool taken = co_await take(bytes);
    if (!taken) co_return tenvora::fail(ErrorKind::Refused, "refused");
  }
  if (fail_) co_return tenvora::fail(ErrorKind::Closed, "cut off");
  co_return received;
}

std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type) {
  const std::size_t size = body.size();
  std::vector<std::string> pieces;
  // Several pieces, as a real body arrives.
  for (std::size_t at = 0; at < size; at += 40'000) pieces.push_back(body.substr(at, 40'000));
  auto response = std::make_unique<ScriptedResponse>(status, std::move(pieces));
  response->add_header("Content-Type", std::move(content_type));
  response->add_header("Content-Length", std::to_string(size));
  response->declare_length(size);
  return response;
}

std::optional<std::string> SeenRequest::header(std::string_view name) const {
  for (const auto& [key, value] : request.headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

boost::asio::awaitable<std::unique_ptr<ra::HttpResponse>> FakeHttp::send(ra::HttpRequest request) {
  SeenRequest seen{std::move(request), {}};
  if (seen.request.body_file) seen.file_body = read_file(*seen.request.body_file);
  auto response = handler_(seen);
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  co_return response;
}

}  // namespace artifact_test
