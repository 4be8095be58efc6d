/*
 * Plays the sidecar for the client tests: builds HTTP answers as raw bytes and serves them from a
 * loopback server. Each connection carries one request, which is read in full, recorded under a
 * mutex and then answered with whatever the test's callback returns. The tests reach the server
 * through config() and read the recorded requests through requests().
 */
#include "support/scripted_sidecar.hpp"

#include <cstdio>

namespace sidecar_client_test {

namespace {

namespace asio = boost::asio;

// Both spellings are tried because the search is case-sensitive. std::stoul stops at the first
// non-digit, so the rest of the head may follow the number. Without the header the result is 0 and
// no body is read.
std::size_t declared_length(std::string_view head) {
  for (std::string_view name : {"Content-Length: ", "content-length: "}) {
    const auto at = head.find(name);
    if (at != head.npos) return std::stoul(std::string(head.substr(at + name.size())));
  }
  return 0;
}

net_test::LoopbackServer::Options options(bool tls) {
  net_test::LoopbackServer::Options out;
  if (tls) out.tls = net_test::server_tls();
  return out;
}

}  // namespace

std::string reply(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\n" +
         "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         std::string(body);
}

std::string chunked_reply(std::string_view body) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
  // Pieces of at most 65,536 bytes, each led by its size in hex: 524,289 bytes give eight chunks
  // marked 10000 and a last one marked 1. An empty body skips the loop and leaves only the closing
  // zero chunk.
  for (std::size_t at = 0; at < body.size(); at += 65536) {
    const auto piece = body.substr(at, 65536);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    out += size + std::string(piece) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

// The two quotes count towards the size, so it must be at least 2; a smaller value would wrap
// around in the subtraction.
std::string json_of_size(std::size_t size) {
  return "\"" + std::string(size - 2, 'x') + "\"";
}

// The handler uses answer_, mutex_ and requests_, which are declared before server_ and so exist
// before it starts and outlast it. tls_ comes after server_, so the parameter is passed to options
// instead.
ScriptedSidecar::ScriptedSidecar(Answer answer, bool tls)
    : answer_(std::move(answer)),
      server_(options(tls),
              [this](net_test::Conn conn) -> asio::awaitable<void> {
                auto head = co_await conn.read_head();
                if (head.empty()) co_return;
                auto body = co_await conn.read_exact(declared_length(head));
                {
                  // Recorded before the answer is sent, so a test that has its answer also finds
                  // the request.
                  std::lock_guard lock(mutex_);
                  requests_.push_back(head + body);
                }
                const auto bytes = answer_(head);
                if (!bytes) {
                  co_await conn.drain();
                  co_return;
                }
                co_await conn.write(*bytes);
                conn.close();
              }),
      tls_(tls) {}

tenvora_sidecar_client::SidecarConfig ScriptedSidecar::config(std::string token) const {
  tenvora_sidecar_client::SidecarConfig out;
  out.sidecar_url = server_.origin(tls_ ? "wss" : "ws");
  out.sidecar_token = std::move(token);
  return out;
}

std::vector<std::string> ScriptedSidecar::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

ScriptedSidecar::Answer always(std::string bytes) {
  return [bytes](const std::string&) { return std::optional<std::string>(bytes); };
}

}  // namespace sidecar_client_test
