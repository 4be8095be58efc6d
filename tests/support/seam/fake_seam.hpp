#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/net/http_seam.hpp"
#include "seam/scripted_response.hpp"

namespace seam_test {

// A complete reply: a JSON or byte body with a Content-Length, unless told otherwise.
std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type = "application/json");

// A request as the fake saw it; a streamed body file is read when the request is sent.
struct SeenRequest {
  fw::net::HttpRequest request;
  std::vector<std::uint8_t> file_body;
  std::optional<std::string> header(std::string_view name) const {
    return find_header(request.headers, name);
  }
};

// An HTTP peer played by a function; every request is kept.
class FakeSeam : public fw::net::HttpSeam {
 public:
  using Handler = std::function<std::unique_ptr<fw::net::SeamResponse>(const SeenRequest&)>;
  explicit FakeSeam(Handler handler) : handler_(std::move(handler)) {}

  boost::asio::awaitable<std::unique_ptr<fw::net::SeamResponse>> send(
      fw::net::HttpRequest request) override;

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace seam_test
