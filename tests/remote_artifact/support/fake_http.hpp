#pragma once

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/artifact_support.hpp"
#include "support/scripted_response.hpp"
#include "tenvora_sidecar_client/http_seam.hpp"

namespace artifact_test {

using sidecar_client_test::ScriptedResponse;
using sidecar_client_test::TestRuntime;

// A complete reply: a JSON or byte body with a Content-Length, unless told otherwise.
std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type = "application/json");

// A request as the fake saw it; a streamed body file is read when the request is sent.
struct SeenRequest {
  tenvora_sidecar_client::HttpRequest request;
  Bytes file_body;
  std::optional<std::string> header(std::string_view name) const;
};

// An HTTP peer played by a function; every request is kept.
class FakeHttp : public tenvora_sidecar_client::ArtifactHttp {
 public:
  using Handler =
      std::function<std::unique_ptr<tenvora_sidecar_client::HttpResponse>(const SeenRequest&)>;
  explicit FakeHttp(Handler handler) : handler_(std::move(handler)) {}

  boost::asio::awaitable<std::unique_ptr<tenvora_sidecar_client::HttpResponse>> send(
      tenvora_sidecar_client::HttpRequest request) override;

  std::vector<SeenRequest> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace artifact_test
