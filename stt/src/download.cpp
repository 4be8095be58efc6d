#include "vyx_stt/download.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <chrono>
#include <exception>
#include <limits>

#include <framework/net/http_client.hpp>

namespace vyx_stt {

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDownloadPrefix = "Could not download the local voice model: ";
// How often the cancel flag and the stall window are looked at while nothing arrives.
constexpr auto kWatchTick = std::chrono::milliseconds(100);

DownloadError transfer_error(std::string text) {
  return DownloadError{DownloadFailure::Transfer, std::string(kDownloadPrefix) + text};
}

std::string seconds_text(std::chrono::milliseconds window) {
  const auto ms = window.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

bool redirect_status(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// `location` read against the URL that answered with it.
std::optional<std::string> resolved(const std::string& base, const std::string& location) {
  auto from = boost::urls::parse_uri(base);
  auto to = boost::urls::parse_uri_reference(location);
  if (!from || !to) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*from, *to, out)) return std::nullopt;
  return std::string(out.buffer());
}

bool https_url(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed && parsed->scheme_id() == boost::urls::scheme::https;
}

// Why one download must end early: a cancel, or a stall (fewer than the source's minimum bytes
// within one window). Looked at before every piece and on a timer while none arrives.
struct Watch {
  const ModelSource& source;
  const DownloadSink& sink;
  Clock::time_point window_start = Clock::now();
  std::uint64_t window_bytes = 0;
  std::optional<DownloadError> stop{};

  bool keep_going() {
    if (stop) return false;
    if (sink.cancel_requested()) {
      stop = DownloadError{DownloadFailure::Canceled, "Voice model download canceled."};
      return false;
    }
    const auto now = Clock::now();
    if (now - window_start >= source.stall_window) {
      if (window_bytes < source.stall_min_bytes) {
        stop = transfer_error("the download timed out (fewer than " +
                              std::to_string(source.stall_min_bytes) + " bytes in " +
                              seconds_text(source.stall_window) + ")");
        return false;
      }
      window_start = now;
      window_bytes = 0;
    }
    return true;
  }
};

// Ends when the watch says stop; cancelled (and so ended) when the work beside it ends first.
asio::awaitable<void> watching(Watch& watch) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  while (watch.keep_going()) {
    timer.expires_after(kWatchTick);
    co_await timer.async_wait(asio::use_awaitable);
  }
}

asio::awaitable<std::optional<DownloadError>> fetch(const ModelSource& source, DownloadSink& sink) {
  Watch watch{.source = source, .sink = sink};
  // A cancel pressed before the download began ends it before anything is asked of the host.
  if (!watch.keep_going()) co_return watch.stop;
  auto client = fw::net::HttpClient::make();
  if (!client) co_return transfer_error(client.error());

  std::string url = source.url;
  for (long redirects = 0;; ++redirects) {
    if (!https_url(url))
      co_return transfer_error("the model is offered only over https (" + url + ")");
    fw::net::HttpRequest request;
    request.url = url;
    request.idle_limit = source.connect_timeout;
    auto opened = co_await (client->open(std::move(request)) || watching(watch));
    if (opened.index() == 1) co_return watch.stop;
    auto& response = std::get<0>(opened);
    if (!response) co_return transfer_error(response.error());

    const unsigned status = response->status();
    if (redirect_status(status)) {
      if (redirects >= source.max_redirects)
        co_return transfer_error("more than " + std::to_string(source.max_redirects) +
                                 " redirects");
      const auto location = response->header("Location");
      const auto next = location ? resolved(url, *location) : std::nullopt;
      if (!next) co_return transfer_error("a redirect without a usable location");
      url = *next;
      continue;
    }
    if (status >= 400)
      co_return transfer_error("The requested URL returned error: " + std::to_string(status));
    if (status < 200 || status >= 300)
      co_return transfer_error("the server answered " + std::to_string(status));

    if (auto refused = sink.begin(response->content_length())) co_return refused;
    std::optional<DownloadError> failed;
    fw::net::HttpResponse::BodySink take = [&](std::span<const char> bytes) {
      for (std::size_t at = 0; at < bytes.size(); at += kDownloadPiece) {
        if (!watch.keep_going()) return false;
        const auto piece = bytes.subspan(at, std::min(kDownloadPiece, bytes.size() - at));
        failed = sink.write(piece);
        if (failed) return false;
        watch.window_bytes += piece.size();
      }
      return true;
    };
    // The sink enforces the size, with its own text.
    auto read = co_await (
        response->read_body_into(std::numeric_limits<std::uint64_t>::max(), std::move(take)) ||
        watching(watch));
    if (failed) co_return failed;
    if (watch.stop) co_return watch.stop;
    if (read.index() == 1) co_return watch.stop;
    auto& body = std::get<0>(read);
    // A connection closed before the announced length ends like a complete body: the size check
    // then names what arrived.
    if (!body && body.error_kind() != tenvora::ErrorKind::Closed)
      co_return transfer_error(body.error());
    co_return std::nullopt;
  }
}

}  // namespace

std::optional<DownloadError> http_download(const ModelSource& source, DownloadSink& sink) {
  // The caller is a blocking thread: the transfer runs on a loop of its own on this thread.
  asio::io_context io;
  std::optional<DownloadError> result;
  std::exception_ptr thrown;
  asio::co_spawn(io, fetch(source, sink),
                 [&](std::exception_ptr error, std::optional<DownloadError> outcome) {
                   thrown = error;
                   result = std::move(outcome);
                 });
  io.run();
  if (thrown) std::rethrow_exception(thrown);
  return result;
}

}  // namespace vyx_stt
