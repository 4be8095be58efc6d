#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/artifact_support.hpp"
#include "tenvora_remote_artifact/http_seam.hpp"

namespace artifact_test {

// Runs one coroutine to its end on a private context.
class TestRuntime {
 public:
  template <typename T>
  T run(boost::asio::awaitable<T> work) {
    std::optional<T> result;
    boost::asio::co_spawn(
        context_,
        [&result, work = std::move(work)]() mutable -> boost::asio::awaitable<void> {
          T value = co_await std::move(work);
          result.emplace(std::move(value));
        },
        boost::asio::detached);
    context_.restart();
    context_.run();
    return std::move(*result);
  }

 private:
  boost::asio::io_context context_;
};

// A response made of given pieces, with the faults a peer can show.
class ScriptedResponse : public tenvora_remote::artifact::HttpResponse {
 public:
  ScriptedResponse(unsigned status, std::vector<std::string> pieces)
      : status_(status), pieces_(std::move(pieces)) {}

  void add_header(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
  }
  void declare_length(std::uint64_t length) { declared_ = length; }
  void fail_after_pieces() { fail_ = true; }
  std::size_t pieces_read() const { return next_; }

  unsigned status() const override { return status_; }
  std::optional<std::string> header(std::string_view name) const override;
  std::optional<std::uint64_t> declared_length() const override { return declared_; }
  // The limit rules of the real client over the given pieces.
  boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body(
      std::uint64_t limit, tenvora_remote::artifact::AwaitedBodySink take) override;

 private:
  unsigned status_;
  std::vector<std::string> pieces_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::uint64_t> declared_;
  bool fail_ = false;
  std::size_t next_ = 0;
};

// A complete reply: a JSON or byte body with a Content-Length, unless told otherwise.
std::unique_ptr<ScriptedResponse> reply(unsigned status, std::string body,
                                        std::string content_type = "application/json");

// A request as the fake saw it; a streamed body file is read when the request is sent.
struct SeenRequest {
  tenvora_remote::artifact::HttpRequest request;
  Bytes file_body;
  std::optional<std::string> header(std::string_view name) const;
};

// An HTTP peer played by a function; every request is kept.
class FakeHttp : public tenvora_remote::artifact::ArtifactHttp {
 public:
  using Handler =
      std::function<std::unique_ptr<tenvora_remote::artifact::HttpResponse>(const SeenRequest&)>;
  explicit FakeHttp(Handler handler) : handler_(std::move(handler)) {}

  boost::asio::awaitable<std::unique_ptr<tenvora_remote::artifact::HttpResponse>> send(
      tenvora_remote::artifact::HttpRequest request) override;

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
