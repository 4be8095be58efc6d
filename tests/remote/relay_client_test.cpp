/*
 * Tests the relay client over TLS against small loopback servers, each scripted as a coroutine for
 * one connection. A test builds a RelayRequest and optional RelayRequestOptions, and send() makes
 * a client for the server's origin, runs the call to its end and returns the RelayOutcome. The
 * cases cover the body limit, the time limit, skipping an unwanted body and streaming an upload
 * from a file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run.hpp"
#include "support/servers.hpp"
#include "tenvora_remote/relay_client/relay_client.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using net_test::Conn;
using net_test::LoopbackServer;
using tenvora_remote::RelayFailure;
using tenvora_remote::RelayOutcome;
using tenvora_remote::RelayRequest;
using tenvora_remote::RelayRequestOptions;
using namespace std::chrono_literals;

// The 16 skips "Content-Length: " itself, and stoul stops at the carriage return, so
// "Content-Length: 300000\r\n" gives 300000. A head without the header, in this exact spelling,
// gives 0.
std::size_t declared_length(std::string_view head) {
  const auto at = head.find("Content-Length: ");
  return at == head.npos ? 0 : std::stoul(std::string(head.substr(at + 16)));
}

RelayRequest request(std::string method, std::string path) {
  RelayRequest out;
  out.method = std::move(method);
  out.path = std::move(path);
  return out;
}

class RelayClientTest : public ::testing::Test {
 protected:
  void SetUp() override { net_test::trust_test_ca(); }

  // Each call makes a fresh client, so `timeout` is the client's own limit while `options` may
  // carry one for the request. A client that cannot be made throws, since ASSERT cannot be used in
  // a function that returns a value.
  RelayOutcome send(const LoopbackServer& server, RelayRequest request,
                    RelayRequestOptions options = {}, bool read_body = true,
                    std::chrono::milliseconds timeout = tenvora_remote::kRelayRequestTimeout) {
    auto http = tenvora_remote::make_relay_client(server.origin("https"), timeout);
    if (!http) throw std::runtime_error(http.error());
    auto sending = (*http)->send(
        std::move(request), [read_body](unsigned) { return read_body; }, std::move(options));
    return net_test::run(std::move(sending));
  }
};

TEST_F(RelayClientTest, TheBodyLimitIsTheRequestsOwnWithTodaysDefault) {
  LoopbackServer server({.tls = net_test::server_tls()}, [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + std::string(20000, 'r');
    // The body of 20000 bytes lies above the default limit and below the 32768 set further down,
    // so the same reply fails once and fits once. The status is known even when the body is
    // refused.
    co_await conn.write(reply);
  });
  const auto defaults = send(server, request("GET", "/v1/routes/status"));
  EXPECT_EQ(defaults.failure, RelayFailure::TooLarge);
  EXPECT_EQ(defaults.response.status, 200u);

  RelayRequestOptions larger;
  larger.body_limit = 32768;
  const auto fits = send(server, request("GET", "/v1/routes/status"), larger);
  EXPECT_FALSE(fits.failure);
  ASSERT_TRUE(fits.response.body);
  EXPECT_EQ(fits.response.body->size(), 20000u);
}

TEST_F(RelayClientTest, ARequestsTimeLimitOverridesTheClients) {
  LoopbackServer silent({.tls = net_test::server_tls()},
                        [](Conn conn) -> asio::awaitable<void> { co_await conn.drain(); });
  RelayRequestOptions quick;
  quick.time_limit = 100ms;
  // The client's own limit of 30 s would hold the call that long.
  const auto cut = send(silent, request("GET", "/v1/routes/status"), quick);
  // Running out of time is reported with the same failure as a relay that cannot be reached.
  EXPECT_EQ(cut.failure, RelayFailure::Unreachable);
  // Without one of its own, the request takes the client's.
  const auto by_default = send(silent, request("GET", "/v1/routes/status"), {}, true, 100ms);
  EXPECT_EQ(by_default.failure, RelayFailure::Unreachable);
}

TEST_F(RelayClientTest, ABodyNotWantedForTheStatusIsNotRead) {
  // The body is announced and never sent: reading it would run into the time limit.
  LoopbackServer server({.tls = net_test::server_tls()}, [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    co_await conn.write("HTTP/1.1 404 Not Found\r\nContent-Length: 100\r\n\r\n");
    // Keeps the connection open, so that a closed socket is not what ends the call.
    co_await conn.drain();
  });
  const auto got = send(server, request("GET", "/v1/routes/status"), {}, false);
  EXPECT_FALSE(got.failure);
  EXPECT_EQ(got.response.status, 404u);
  EXPECT_FALSE(got.response.body);
}

TEST_F(RelayClientTest, AnUploadIsStreamedFromItsFileWithTheGivenHeaders) {
  // The process id keeps test processes running side by side from sharing the file.
  const fs::path file = fs::temp_directory_path() / ("tenvora-relay-" + std::to_string(::getpid()));
  const std::string bytes(300000, 'u');
  // The temporary stream closes at the end of this statement, so all 300000 bytes are in the file
  // before the upload opens it.
  std::ofstream(file, std::ios::binary) << bytes;
  LoopbackServer server({.tls = net_test::server_tls()}, [](Conn conn) -> asio::awaitable<void> {
    const std::string head = co_await conn.read_head();
    const std::string body = co_await conn.read_exact(declared_length(head));
    // The server folds its checks of body, request line and authorization into one reply text; a
    // wrong request therefore shows up as "wrong" in the last expectation.
    const bool whole = body == std::string(300000, 'u') &&
                       head.starts_with("PUT /v1/artifacts HTTP/1.1\r\n") &&
                       head.find("Authorization: Artifact t0k\r\n") != head.npos;
    const std::string answer = whole ? R"({"status":"stored"})" : "wrong";
    const std::string reply =
        "HTTP/1.1 201 Created\r\nContent-Length: " + std::to_string(answer.size()) + "\r\n\r\n" +
        answer;
    co_await conn.write(reply);
  });
  RelayRequestOptions upload;
  upload.body_file = file;
  RelayRequest put = request("PUT", "/v1/artifacts");
  // Content-Length comes from the caller, and the server reads exactly that many bytes before it
  // answers.
  put.headers = {{"Authorization", "Artifact t0k"},
                 {"Content-Type", "application/octet-stream"},
                 {"Content-Length", std::to_string(bytes.size())}};
  const auto got = send(server, put, upload);
  fs::remove(file);
  EXPECT_FALSE(got.failure);
  EXPECT_EQ(got.response.status, 201u);
  EXPECT_EQ(got.response.body.value_or(""), R"({"status":"stored"})");
}

}  // namespace
