/*
 * Checks the HTTP client against servers on loopback, most tests once over plain HTTP and once
 * over TLS. A test gives a LoopbackServer a coroutine that answers each connection, builds a
 * request with get(), and runs it through fetch(), which drives exchange() to its end and returns
 * everything as one RequestOutcome. An exchange has two stages, opening up to the response head
 * and then reading the body, and each can fail with its own error kind and text. The later tests
 * cover file uploads, requests refused without connecting, and certificate trust.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "framework/net/http_client.hpp"
#include "framework/net/tls_client.hpp"
#include "support/run.hpp"
#include "support/servers.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using fw::net::HttpClient;
using fw::net::HttpRequest;
using net_test::Conn;
using net_test::LoopbackServer;
using net_test::run;
using tenvora::ErrorKind;
using namespace std::chrono_literals;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  std::string out;
  // Two hex digits and the terminating NUL that snprintf writes.
  char hex[3];
  for (unsigned i = 0; i < size; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    out += hex;
  }
  return out;
}

// `headers` is inserted as it is, so each header in it must bring its own line end, as "X-Kind:
// echo\r\n" does. The Content-Length is added here and must not be given twice.
std::string response(std::string_view status, std::string_view headers, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\n" + std::string(headers) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// The size line is hexadecimal: 4096 bytes are announced as "1000". An empty piece would come out
// as the chunk that ends the body, so callers pass at least one byte.
std::string chunk(std::string_view bytes) {
  char size[32];
  std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
  return size + std::string(bytes) + "\r\n";
}

std::size_t declared_length(std::string_view head) {
  const auto at = head.find("Content-Length: ");
  // 16 is the length of "Content-Length: ", and stoul stops at the carriage return after the
  // digits. The search is case-sensitive, and a head without the header counts as having no body.
  return at == head.npos ? 0 : std::stoul(std::string(head.substr(at + 16)));
}

// What one request gave: the open's error, or the status and the body's outcome.
struct RequestOutcome {
  std::string open_error;
  // Other is also what stays here when the open succeeded, so a test looks at open_error to tell
  // the two apart.
  ErrorKind open_kind = ErrorKind::Other;
  unsigned status = 0;
  std::optional<std::uint64_t> declared;
  std::optional<std::string> location;
  bool body_ok = false;
  std::string body;  // the body, or the body's error text
  ErrorKind body_kind = ErrorKind::Other;
};

// The client and the request are taken by value: the coroutine frame then owns them for as long as
// the exchange is suspended.
asio::awaitable<RequestOutcome> exchange(HttpClient client, HttpRequest request,
                                         std::size_t limit) {
  RequestOutcome out;
  auto opening = client.open(std::move(request));
  auto opened = co_await std::move(opening);
  if (!opened) {
    out.open_error = opened.error();
    out.open_kind = opened.error_kind();
    co_return out;
  }
  out.status = opened->status();
  out.declared = opened->content_length();
  // The name is given in lower case while the test server writes "Location", so the lookup has to
  // ignore case.
  out.location = opened->header("location");
  auto body = co_await opened->read_body(limit);
  out.body_ok = body.ok();
  out.body = body ? *body : body.error();
  out.body_kind = body ? ErrorKind::Other : body.error_kind();
  co_return out;
}

HttpClient client() {
  auto made = HttpClient::make();
  // A client that cannot be made ends the test with an exception, as there is no outcome to report
  // it in.
  if (!made) throw std::runtime_error(made.error());
  return std::move(*made);
}

// Each call makes a new client, so no state of a client carries over between two fetches. `limit`
// bounds the response body and is 1 MiB unless a test gives another.
RequestOutcome fetch(HttpRequest request, std::size_t limit = 1 << 20) {
  return run(exchange(client(), std::move(request), limit));
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  // Keeps a test from hanging when a server does not answer. Tests of the limits themselves
  // replace it.
  request.time_limit = 10s;
  return request;
}

// The parameter selects the transport: true for TLS, false for plain HTTP.
class HttpClientTest : public ::testing::TestWithParam<bool> {
 protected:
  // Trust is set up before the test sends anything, because the TLS context reads the CA store
  // when it is built and then serves the whole process.
  void SetUp() override { net_test::trust_test_ca(); }
  LoopbackServer::Options options() const {
    LoopbackServer::Options options;
    if (GetParam()) options.tls = net_test::server_tls();
    return options;
  }
  std::string scheme() const { return GetParam() ? "https" : "http"; }
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpClientTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "https" : "http"; });

TEST_P(HttpClientTest, HeadersGoInOrderAndTheBodyComesBack) {
  LoopbackServer server(options(), [](Conn conn) -> asio::awaitable<void> {
    const std::string head = co_await conn.read_head();
    // The test gives no Content-Length itself. Had the client sent none, 0 bytes would be read
    // here and the check of the echoed body's end would fail.
    const std::string body = co_await conn.read_exact(declared_length(head));
    const auto reply = response("201 Created", "X-Kind: echo\r\n", head + body);
    co_await conn.write(reply);
  });
  HttpRequest request = get(server.origin(scheme()) + "/v1/items?a=b");
  request.method = "POST";
  request.headers = {{"x-zeta", "1"}, {"x-alpha", "2"}, {"Cache-Control", "no-store"}};
  request.body = R"({"k":"v"})";
  const auto got = fetch(request);
  ASSERT_EQ(got.open_error, "");
  EXPECT_EQ(got.status, 201u);
  ASSERT_TRUE(got.body_ok) << got.body;
  EXPECT_TRUE(got.body.starts_with("POST /v1/items?a=b HTTP/1.1\r\n")) << got.body;
  // x-zeta is given before x-alpha on purpose: a client that sorted its headers would fail here.
  // The spelling of the names must be kept as well.
  EXPECT_NE(got.body.find("x-zeta: 1\r\nx-alpha: 2\r\nCache-Control: no-store\r\n"),
            std::string::npos)
      << got.body;
  EXPECT_NE(got.body.find("Host: localhost:" + std::to_string(server.port())), std::string::npos);
  EXPECT_TRUE(got.body.ends_with("\r\n\r\n{\"k\":\"v\"}")) << got.body;
}

TEST_P(HttpClientTest, TheTimeLimitCoversTheWholeExchange) {
  // One server never answers; the other sends a head announcing ten bytes and stops.
  LoopbackServer silent(options(),
                        [](Conn conn) -> asio::awaitable<void> { co_await conn.drain(); });
  LoopbackServer stalling(options(), [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    co_await conn.write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    co_await conn.drain();
  });
  // The same two servers are tried with the total limit and then with the idle limit, and both
  // must report the same kind of error.
  for (const bool idle : {false, true}) {
    auto limited = [&](std::string url, std::chrono::milliseconds limit) {
      HttpRequest request = get(std::move(url));
      // get() has set a total limit of 10 s, which is cleared so that only the limit under test is
      // in force.
      request.time_limit.reset();
      (idle ? request.idle_limit : request.time_limit) = limit;
      return request;
    };
    const auto unanswered = fetch(limited(silent.origin(scheme()) + "/", 100ms));
    EXPECT_EQ(unanswered.open_kind, ErrorKind::TimedOut) << unanswered.open_error;
    EXPECT_EQ(unanswered.open_error, "timed out");
    // Room for the TLS handshake on a loaded machine, which must fit before the head.
    const auto stalled = fetch(limited(stalling.origin(scheme()) + "/", 1s));
    EXPECT_EQ(stalled.open_error, "");
    // The head came in time, so the open succeeded. Only 3 of the 10 announced bytes follow, and
    // the limit then ends the read of the body.
    EXPECT_EQ(stalled.status, 200u);
    EXPECT_FALSE(stalled.body_ok);
    EXPECT_EQ(stalled.body_kind, ErrorKind::TimedOut) << stalled.body;
  }
}

TEST_P(HttpClientTest, ADeclaredLengthAboveTheLimitIsRefusedBeforeReading) {
  // The announced body never comes: reading it would only end at the 10 s limit.
  LoopbackServer server(options(), [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    co_await conn.write("HTTP/1.1 200 OK\r\nContent-Length: 1001\r\n\r\n");
    co_await conn.drain();
  });
  const auto got = fetch(get(server.origin(scheme()) + "/"), 1000);
  EXPECT_EQ(got.declared, 1001u);
  EXPECT_FALSE(got.body_ok);
  // TooLarge and not TimedOut shows that the client decided from the header, without waiting for
  // the body.
  EXPECT_EQ(got.body_kind, ErrorKind::TooLarge);
  EXPECT_EQ(got.body, "the response body is too large");
}

TEST_P(HttpClientTest, TheBodyIsBoundedAsItArrives) {
  struct Case {
    const char* name;
    std::size_t size;  // bytes sent; 0: without end
    bool chunked;
    bool passes;
  };
  // The chunked body of exactly this size goes out as 24 pieces of 4096 bytes and a last one of
  // 1696. One byte more makes that last piece 1697, and the total is then over the limit.
  constexpr std::size_t kLimit = 100000;
  const Case cases[] = {
      {"exactly the limit, declared", kLimit, false, true},
      {"exactly the limit, chunked", kLimit, true, true},
      {"one over, declared", kLimit + 1, false, false},
      {"one over, chunked", kLimit + 1, true, false},
      {"without end, chunked", 0, true, false},
  };
  for (const auto& c : cases) {
    LoopbackServer server(options(), [&c](Conn conn) -> asio::awaitable<void> {
      co_await conn.read_head();
      if (!c.chunked) {
        const auto reply = response("200 OK", "", std::string(c.size, 'b'));
        co_await conn.write(reply);
        co_return;
      }
      co_await conn.write("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
      const std::string piece(4096, 'c');
      std::size_t sent = 0;
      while (c.size == 0 || sent < c.size) {
        const std::size_t n = c.size == 0 ? piece.size() : std::min(piece.size(), c.size - sent);
        const auto next = chunk(std::string_view(piece).substr(0, n));
        const bool written = co_await conn.write(next);
        // A failed write means that the client has gone. The body without end stops only here,
        // once the client has refused it and closed the connection.
        if (!written) co_return;
        sent += n;
      }
      co_await conn.write("0\r\n\r\n");
    });
    const auto got = fetch(get(server.origin(scheme()) + "/"), kLimit);
    // Only the first 80 characters are printed, as a body that wrongly passed could fill the log.
    EXPECT_EQ(got.body_ok, c.passes) << c.name << ": " << got.body.substr(0, 80);
    if (c.passes)
      EXPECT_EQ(got.body.size(), c.size) << c.name;
    else
      EXPECT_EQ(got.body_kind, ErrorKind::TooLarge) << c.name;
  }
}

TEST_P(HttpClientTest, ABodyReadInPiecesComesWholeUnderTheSameLimits) {
  std::string body(300'000, '\0');
  // The letters repeat every 23 bytes. A lost or repeated block of 4096 bytes would shift them by
  // 4096 mod 23 = 2, so pieces that are missing or out of place show in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  LoopbackServer server(options(), [&body](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    const auto reply = response("200 OK", "", body);
    co_await conn.write(reply);
  });
  struct Read {
    std::string open_error;
    tenvora::Result<std::uint64_t> read = std::uint64_t{0};
    std::string kept;
    std::size_t pieces = 0;
  };
  // `refuse_at` is the number of the piece to refuse, counted from 1. With 0 no piece is refused,
  // because the count is raised before it is compared.
  const auto read_into = [&](std::uint64_t limit, std::size_t refuse_at) {
    // A coroutine lambda reads its captures from the lambda object and not from its own frame.
    // `work` is therefore a named variable that lives until run() has returned.
    const auto work = [&]() -> asio::awaitable<Read> {
      Read out;
      // The client outlives its open call.
      const HttpClient http = client();
      auto opening = http.open(get(server.origin(scheme()) + "/"));
      auto opened = co_await std::move(opening);
      if (!opened) {
        out.open_error = opened.error();
        co_return out;
      }
      // The sink writes into `out`, which stays in the coroutine frame until the read has ended.
      // The piece is a view, so its bytes are copied before the sink returns.
      fw::net::HttpResponse::BodySink take = [&out, refuse_at](std::span<const char> piece) {
        if (++out.pieces == refuse_at) return false;
        out.kept.append(piece.data(), piece.size());
        return true;
      };
      auto reading = opened->read_body_into(limit, std::move(take));
      out.read = co_await std::move(reading);
      co_return out;
    };
    return run(work());
  };
  // A limit equal to the body's size must let the whole body through.
  const auto whole = read_into(body.size(), 0);
  ASSERT_TRUE(whole.read) << whole.open_error << whole.read.error();
  EXPECT_EQ(*whole.read, body.size());
  EXPECT_EQ(whole.kept, body);
  // With a single piece the test would say nothing about joining pieces or about refusing the
  // second one.
  EXPECT_GT(whole.pieces, 1u);
  const auto over = read_into(body.size() - 1, 0);
  ASSERT_FALSE(over.read);
  EXPECT_EQ(over.read.error_kind(), ErrorKind::TooLarge);
  EXPECT_EQ(over.pieces, 0u) << "a declared length over the limit is refused before reading";
  const auto refused = read_into(body.size(), 2);
  ASSERT_FALSE(refused.read);
  EXPECT_EQ(refused.read.error(), "the response body was refused by its reader");
  // A count of 2 shows that the sink was not called again after it had refused.
  EXPECT_EQ(refused.pieces, 2u);
}

// A reader that is awaited, as one that writes each piece on the blocking pool, gets the pieces
// in order, the next only once it has answered, and its refusal ends the read.
TEST_P(HttpClientTest, AnAwaitedReaderTakesEachPieceBeforeTheNextIsRead) {
  std::string body(300'000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 23);
  LoopbackServer server(options(), [&body](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    const auto reply = response("200 OK", "", body);
    co_await conn.write(reply);
  });
  asio::thread_pool pool(1);
  struct Read {
    tenvora::Result<std::uint64_t> read = std::uint64_t{0};
    std::string kept;
    std::size_t pieces = 0;
    bool overlapped = false;
  };
  const auto read_into = [&](std::size_t refuse_at) {
    const auto work = [&]() -> asio::awaitable<Read> {
      Read out;
      // Set while a piece is being taken. A second call that finds it set has come too early, and
      // `overlapped` remembers that for the check at the end.
      bool taking = false;
      const HttpClient http = client();
      auto opening = http.open(get(server.origin(scheme()) + "/"));
      auto opened = co_await std::move(opening);
      if (!opened) co_return out;
      fw::net::HttpResponse::AwaitedBodySink take =
          [&](std::span<const char> piece) -> asio::awaitable<bool> {
        out.overlapped = out.overlapped || taking;
        taking = true;
        // The detour through the pool really suspends the reader, which gives a client that did
        // not wait the chance to hand over the next piece. The coroutine then resumes on its own
        // executor, so the flags need no lock.
        co_await asio::post(pool.get_executor(), asio::use_awaitable);
        taking = false;
        if (++out.pieces == refuse_at) co_return false;
        out.kept.append(piece.data(), piece.size());
        co_return true;
      };
      auto reading = opened->read_body_into(body.size(), std::move(take));
      // The reader uses `taking`, `out` and the pool by reference. Awaiting the read here keeps
      // them alive until the last piece is answered.
      out.read = co_await std::move(reading);
      co_return out;
    };
    return run(work());
  };
  const auto whole = read_into(0);
  ASSERT_TRUE(whole.read) << whole.read.error();
  EXPECT_EQ(whole.kept, body);
  EXPECT_GT(whole.pieces, 1u);
  EXPECT_FALSE(whole.overlapped) << "a piece was handed over before the last was taken";
  const auto refused = read_into(2);
  ASSERT_FALSE(refused.read);
  EXPECT_EQ(refused.read.error(), "the response body was refused by its reader");
  EXPECT_EQ(refused.pieces, 2u);
  // Both runs have ended, so no work is left in the pool and the join has nothing to wait for.
  pool.join();
}

TEST_P(HttpClientTest, ABodyCutShortAndAMissingResponseAreTold) {
  LoopbackServer cut(options(), [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    // Nine of the 100 announced bytes are sent before the connection closes.
    co_await conn.write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this");
    conn.close();
  });
  LoopbackServer mute(options(), [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    conn.close();
  });
  const auto short_body = fetch(get(cut.origin(scheme()) + "/"));
  EXPECT_EQ(short_body.status, 200u);
  // A connection lost after the head is Closed and is told by the body read. One lost before any
  // response is Unreachable and is told by the open.
  EXPECT_EQ(short_body.body_kind, ErrorKind::Closed);
  EXPECT_EQ(short_body.body, "the response body was cut off");
  const auto nothing = fetch(get(mute.origin(scheme()) + "/"));
  EXPECT_EQ(nothing.open_kind, ErrorKind::Unreachable);
  EXPECT_EQ(nothing.open_error, "no response");
}

TEST_P(HttpClientTest, ARedirectIsAnsweredNotFollowed) {
  int requests = 0;
  LoopbackServer server(options(), [&requests](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    ++requests;
    const auto reply = response("302 Found", "Location: /elsewhere\r\n", "");
    co_await conn.write(reply);
  });
  const auto got = fetch(get(server.origin(scheme()) + "/"));
  EXPECT_EQ(got.status, 302u);
  EXPECT_EQ(got.location, "/elsewhere");
  EXPECT_TRUE(got.body_ok);
  // The server answers every request with the same redirect, so a client that followed it would
  // have raised the count above 1.
  EXPECT_EQ(requests, 1);
}

// Adds a temporary file to the fixture for both transports. make_file must be called before path_
// is used, and TearDown removes the file.
class UploadTest : public HttpClientTest {
 protected:
  void TearDown() override { fs::remove(path_); }
  // A file of `size` pseudo-random bytes; returns its content.
  std::string make_file(std::size_t size) {
    // The fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    // The process id keeps test processes that run at the same time from using one file.
    path_ = fs::temp_directory_path() / ("tenvora-upload-" + std::to_string(::getpid()));
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a request reads it.
    std::ofstream(path_, std::ios::binary) << bytes;
    return bytes;
  }
  fs::path path_;
};

// A derived fixture is a suite of its own and needs its own instantiation. The tests of
// HttpClientTest are not run again by it.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, UploadTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "https" : "http"; });

// Answers with the length and SHA-256 of the body it received.
asio::awaitable<void> digest_server(Conn conn) {
  const std::string head = co_await conn.read_head();
  // Reads just as many bytes as the head announced. Replying with the digest instead of the body
  // keeps the response small, however large the upload.
  const std::string body = co_await conn.read_exact(declared_length(head));
  const auto reply =
      response("201 Created", "", std::to_string(body.size()) + " " + sha256_hex(body));
  co_await conn.write(reply);
}

TEST_P(UploadTest, AFileBodyIsStreamedWhole) {
  // The odd 7 bytes make the size 3145735, which is no multiple of a usual buffer size, so the
  // last block read from the file is a short one.
  const std::string bytes = make_file(3 * 1024 * 1024 + 7);
  LoopbackServer server(options(), digest_server);
  boost::asio::thread_pool blocking(1);
  // The upload must give the same result whether or not the client is made with an executor for
  // blocking work.
  for (const bool on_pool : {false, true}) {
    auto made = HttpClient::make(
        on_pool ? std::optional<asio::any_io_executor>(blocking.get_executor()) : std::nullopt);
    ASSERT_TRUE(made);
    HttpRequest request = get(server.origin(scheme()) + "/v1/artifacts");
    request.method = "PUT";
    request.headers = {{"Content-Type", "application/octet-stream"},
                       {"Content-Length", std::to_string(bytes.size())}};
    request.body_file = path_;
    // The limit of 1000 applies to the response, here a length, a space and 64 hex digits. The
    // request body of 3 MiB does not count against it.
    const auto got = run(exchange(*made, request, 1000));
    ASSERT_EQ(got.open_error, "") << on_pool;
    EXPECT_EQ(got.status, 201u);
    EXPECT_EQ(got.body, std::to_string(bytes.size()) + " " + sha256_hex(bytes)) << on_pool;
  }
}

TEST_P(UploadTest, AFileThatCannotBeSentAsAnnouncedIsRefused) {
  const std::string bytes = make_file(1000);
  LoopbackServer server(options(), digest_server);
  HttpRequest wrong_length = get(server.origin(scheme()) + "/");
  wrong_length.method = "PUT";
  // One byte less than the file holds. Sending it as announced would cut the file short, so the
  // client refuses with Invalid.
  wrong_length.headers = {{"Content-Length", "999"}};
  wrong_length.body_file = path_;
  const auto mismatch = fetch(wrong_length);
  EXPECT_EQ(mismatch.open_kind, ErrorKind::Invalid);
  EXPECT_EQ(mismatch.open_error, "Content-Length does not match the request body");

  HttpRequest missing = get(server.origin(scheme()) + "/");
  missing.method = "PUT";
  // No Content-Length is given here, so the missing file itself is what the error must name.
  missing.body_file = path_.string() + ".missing";
  EXPECT_EQ(fetch(missing).open_error, "could not read the request body file");
}

TEST(HttpClientPolicy, RefusedBeforeAnyConnection) {
  struct Case {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    ErrorKind kind;
    const char* text;
  };
  // A plain URL to another host is Refused, while a malformed URL or header is Invalid. A line
  // break in a header value would start a header line of its own, here "Injected: 1", so it must
  // not reach the wire.
  const Case cases[] = {
      {"http://192.0.2.1:8765/v1",
       {},
       ErrorKind::Refused,
       "plain connections are allowed only on loopback"},
      {"http://example.test/",
       {},
       ErrorKind::Refused,
       "plain connections are allowed only on loopback"},
      {"ws://127.0.0.1:1/", {}, ErrorKind::Invalid, "invalid URL"},
      {"https://user:pw@localhost/", {}, ErrorKind::Invalid, "invalid URL"},
      {"http://127.0.0.1:1/",
       {{"X-Auth", "a\r\nInjected: 1"}},
       ErrorKind::Invalid,
       "invalid request header"},
      {"http://127.0.0.1:1/", {{"Bad Name", "v"}}, ErrorKind::Invalid, "invalid request header"},
  };
  for (const auto& c : cases) {
    HttpRequest request = get(c.url);
    request.headers = c.headers;
    const auto got = fetch(request);
    EXPECT_EQ(got.open_kind, c.kind) << c.url;
    // The exact text matters: a request that got as far as connecting would report a connection
    // error instead.
    EXPECT_EQ(got.open_error, c.text) << c.url;
  }
}

TEST(HttpClientPolicy, NothingListeningIsUnreachable) {
  unsigned short port = 0;
  {
    // The server is made only to be given a port. It is gone at the end of the block, which leaves
    // a port number where nothing listens.
    LoopbackServer closed({}, [](Conn) -> asio::awaitable<void> { co_return; });
    port = closed.port();
  }
  const auto got = fetch(get("http://127.0.0.1:" + std::to_string(port) + "/"));
  EXPECT_EQ(got.open_kind, ErrorKind::Unreachable);
  EXPECT_EQ(got.open_error, "could not connect");
}

// Building a TLS context reads the whole CA store: plain requests to loopback make none, and
// every https request of the process shares one, whichever client sends it.
TEST(HttpClientTls, PlainRequestsMakeNoContextAndSecureOnesShareOne) {
  net_test::trust_test_ca();
  auto answer = [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    const auto reply = response("200 OK", "", "ok");
    co_await conn.write(reply);
  };
  LoopbackServer plain({}, answer);
  // Tests that ran earlier in this process may have made the context already, so the plain
  // requests are checked for adding none and not for a total of 0.
  const auto before = fw::net::tls_client_contexts_made();
  for (int i = 0; i < 3; ++i) {
    const auto got = fetch(get(plain.origin("http") + "/"));
    EXPECT_EQ(got.status, 200u) << got.open_error;
  }
  EXPECT_EQ(fw::net::tls_client_contexts_made(), before);

  LoopbackServer secure({.tls = net_test::server_tls()}, answer);
  // fetch() makes a new client each time, so three clients must end up with the same context.
  for (int i = 0; i < 3; ++i) {
    const auto got = fetch(get(secure.origin("https") + "/"));
    EXPECT_EQ(got.status, 200u) << got.open_error;
  }
  // One in the whole process, made by its first https request (this one or an earlier test's).
  EXPECT_EQ(fw::net::tls_client_contexts_made(), 1u);
}

// Supplies a certificate that is right in all but its issuer. Its folder is made on demand by
// self_signed() and removed after the test.
class HttpsTrust : public ::testing::Test {
 protected:
  void SetUp() override { net_test::trust_test_ca(); }
  void TearDown() override { fs::remove_all(dir_); }
  // A self-signed certificate for localhost that no trusted CA issued.
  std::pair<fs::path, fs::path> self_signed() {
    dir_ = fs::temp_directory_path() / ("tenvora-cert-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    const auto cert = dir_ / "cert.pem", key = dir_ / "key.pem";
    // The certificate names localhost and the loopback address, so a failed handshake can only
    // come from the missing trust and not from a wrong name. The paths stand in single quotes for
    // the shell, in case the temporary folder's name holds a space.
    const std::string command =
        "openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -days 1 "
        "-subj /CN=localhost -addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout '" +
        key.string() + "' -out '" + cert.string() + "' 2>/dev/null";
    // The openssl program must be installed. Without it the test fails here, before any server is
    // started with the certificate.
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
    return {cert, key};
  }
  fs::path dir_;
};

TEST_F(HttpsTrust, TheCertificateMustBeTrustedAndNameTheHost) {
  auto answer = [](Conn conn) -> asio::awaitable<void> {
    co_await conn.read_head();
    const auto reply = response("200 OK", "", "ok");
    co_await conn.write(reply);
  };
  LoopbackServer trusted({.tls = net_test::server_tls()}, answer);
  const auto good = fetch(get(trusted.origin("https") + "/"));
  EXPECT_EQ(good.status, 200u) << good.open_error;
  EXPECT_EQ(good.body, "ok");
  // The same certificate must also hold when the URL names the host by address and not by name.
  const auto by_address = fetch(get("https://127.0.0.1:" + std::to_string(trusted.port()) + "/"));
  EXPECT_EQ(by_address.status, 200u) << by_address.open_error;

  // The certificate names localhost and 127.0.0.1, not 127.0.0.2.
  LoopbackServer other_name({.tls = net_test::server_tls(), .address = "127.0.0.2"}, answer);
  const auto misnamed = fetch(get(other_name.origin("https") + "/"));
  // The certificate comes from the trusted test CA, so the name alone makes the handshake fail.
  EXPECT_EQ(misnamed.open_kind, ErrorKind::Unreachable);
  EXPECT_EQ(misnamed.open_error, "TLS handshake failed");

  const auto [cert, key] = self_signed();
  LoopbackServer untrusted({.tls = net_test::server_tls(cert, key)}, answer);
  const auto stranger = fetch(get(untrusted.origin("https") + "/"));
  // A certificate without trust gives the same text as one with the wrong name.
  EXPECT_EQ(stranger.open_error, "TLS handshake failed");
}

}  // namespace
