#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/net/http_seam.hpp"

namespace seam_test {

using fw::net::HeaderList;

// The first value of a header, the name compared without case.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name);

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
class ScriptedResponse : public fw::net::SeamResponse {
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
  std::optional<std::string> header(std::string_view name) const override {
    return find_header(headers_, name);
  }
  std::optional<std::uint64_t> declared_length() const override { return declared_; }
  // The limit rules of the real client over the given pieces.
  boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_body(std::uint64_t limit,
                                                                   AwaitedBodySink take) override;

 private:
  unsigned status_;
  std::vector<std::string> pieces_;
  HeaderList headers_;
  std::optional<std::uint64_t> declared_;
  bool fail_ = false;
  std::size_t next_ = 0;
};

}  // namespace seam_test
