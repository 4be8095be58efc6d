/*
 * Measures a whole HTTP request against a loopback server, and separately the making of a TLS
 * client context. The server answers on its own thread, while each iteration builds a new client
 * and drives its fetch to the end on the benchmark's thread. Client set-up and connecting are
 * therefore part of the request's figure.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <stdexcept>
#include <thread>

#include "framework/net/http_client.hpp"
#include "framework/net/tls_client.hpp"

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

// A loopback server answering every request with a small JSON body, one connection at a time,
// as the agent server answers a poll.
class LoopbackJson {
 public:
  // Port 0 lets the system choose a free port, which url() reads back. The acceptor is listening
  // before the thread starts, so an early connection waits in the queue.
  LoopbackJson() : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackJson() {
    // A last connection wakes the blocked accept.
    stopping_ = true;
    tcp::socket knock(io_);
    boost::system::error_code ignored;
    knock.connect(acceptor_.local_endpoint(), ignored);
    // serve() uses io_ and acceptor_, so the thread must have ended before they are destroyed.
    thread_.join();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) +
           "/api/sessions";
  }

 private:
  void serve() {
    for (;;) {
      boost::system::error_code error;
      tcp::socket socket(io_);
      acceptor_.accept(socket, error);
      // The flag is looked at after accept returns, so the destructor's connection ends the loop
      // without being read.
      if (error || stopping_) return;
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, error);
      if (error) continue;
      http::response<http::string_body> response(http::status::ok, 11);
      response.set(http::field::content_type, "application/json");
      response.body() = R"({"sessions":[{"id":"s1","title":"Plan"}]})";
      response.prepare_payload();
      // The socket closes at the end of the round, so a connection carries one request.
      http::write(socket, response, error);
    }
  }

  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

void one_request(asio::io_context& io, const std::string& url) {
  // The coroutine reads url from this lambda object, which must outlive it; io.run() below
  // finishes the work while the lambda is still in scope.
  auto request = [url]() -> asio::awaitable<std::size_t> {
    auto client = fw::net::HttpClient::make();
    if (!client) throw std::runtime_error(client.error());
    fw::net::HttpRequest get;
    get.url = url;
    get.time_limit = std::chrono::seconds(10);
    auto reply = co_await client->fetch(std::move(get), 1 << 20);
    if (!reply || reply->status != 200) throw std::runtime_error("request failed");
    co_return reply->body.size();
  };
  auto done = asio::co_spawn(io, request(), asio::use_future);
  // The previous run() left the context stopped when its work ran out. Without a restart the next
  // run() would return at once and get() would wait forever.
  io.restart();
  io.run();
  // get() rethrows what the coroutine threw, so a failed request is not counted as a measurement.
  benchmark::DoNotOptimize(done.get());
}

// Client and server share the process: its CPU time covers both sides.
void BM_PlainRequest(benchmark::State& state) {
  LoopbackJson server;
  asio::io_context io;
  const std::string url = server.url();
  for (auto _ : state) one_request(io, url);
}
BENCHMARK(BM_PlainRequest)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

// What every request once added: a client context reading the CA store.
void BM_TlsClientContext(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(fw::net::make_tls_client_context());
}
BENCHMARK(BM_TlsClientContext)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
