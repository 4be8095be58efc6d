/*
 * Plays an HTTP peer: bodies are cut into pieces for ScriptedResponse, and each request is
 * answered by the handler, then recorded.
 */
#include "seam/fake_seam.hpp"

#include <fstream>
#include <iterator>

namespace seam_test {

std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type) {
  const std::size_t size = body.size();
  // A body of 100'000 bytes becomes 40'000, 40'000 and 20'000; an empty one gives no pieces and a
  // declared length of 0.
  std::vector<std::string> pieces;
  // Several pieces, as a real body arrives.
  for (std::size_t at = 0; at < size; at += 40'000) pieces.push_back(body.substr(at, 40'000));
  auto response = std::make_unique<ScriptedResponse>(status, std::move(pieces));
  response->add_header("Content-Type", std::move(content_type));
  response->add_header("Content-Length", std::to_string(size));
  response->declare_length(size);
  return response;
}

boost::asio::awaitable<std::unique_ptr<fw::net::SeamResponse>> FakeSeam::send(
    fw::net::HttpRequest request) {
  SeenRequest seen{std::move(request), {}};
  if (seen.request.body_file) {
    std::ifstream in(*seen.request.body_file, std::ios::binary);
    seen.file_body.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Called without the lock, so a handler may use seen(); the current request is not in it yet.
  auto response = handler_(seen);
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(std::move(seen));
  }
  co_return response;
}

}  // namespace seam_test
