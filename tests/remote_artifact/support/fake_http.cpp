/*
 * Plays an HTTP peer in memory: a test's function answers each request, and the request is kept
 * for later checks. A body file is read before the handler runs, so the handler can inspect the
 * uploaded bytes.
 */
#include "support/fake_http.hpp"

namespace artifact_test {

namespace sc = tenvora_sidecar_client;

namespace {

// Header names match regardless of case. The casts matter because tolower is undefined for
// negative char values.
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

std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type) {
  const std::size_t size = body.size();
  // A body of 100,000 bytes becomes pieces of 40,000, 40,000 and 20,000; an empty body has none.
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

boost::asio::awaitable<std::unique_ptr<sc::HttpResponse>> FakeHttp::send(sc::HttpRequest request) {
  SeenRequest seen{std::move(request), {}};
  if (seen.request.body_file) seen.file_body = read_file(*seen.request.body_file);
  auto response = handler_(seen);
  {
    // The lock is taken after the handler returns, so a handler may call seen() without deadlock,
    // but won't find the current request there.
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  co_return response;
}

}  // namespace artifact_test
