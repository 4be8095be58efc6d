#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <tenvora/result.hpp>

#include "framework/net/tls_client.hpp"
#include "framework/net/url.hpp"

namespace fw::net::detail {

using Clock = std::chrono::steady_clock;

// The time limits of one exchange: a whole-exchange deadline and a limit on each wait for the
// peer, either or both.
class Deadline {
 public:
  Deadline(std::optional<std::chrono::milliseconds> total,
           std::optional<std::chrono::milliseconds> idle);

  // When the next operation must be done by; none for no limit.
  std::optional<Clock::time_point> next() const;
  // Sets the stream's timer for its next operations.
  void arm(boost::beast::tcp_stream& stream);
  // Whether a failure came from a limit: the stream's own time-out, or a limit already passed.
  bool ran_out(const boost::system::error_code& ec) const;

 private:
  std::optional<Clock::time_point> total_;
  std::optional<std::chrono::milliseconds> idle_;
  std::optional<Clock::time_point> armed_;
};

// Resolves, keeps only loopback addresses when asked, and connects the stream's socket within
// the deadline.
boost::asio::awaitable<tenvora::Result<void>> connect_tcp(boost::beast::tcp_stream& stream,
                                                          const NetUrl& url, bool loopback_only,
                                                          Deadline& deadline);

// Sets up server naming and verification, then handshakes within the deadline.
boost::asio::awaitable<tenvora::Result<void>> handshake_tls(TlsStream& stream, const NetUrl& url,
                                                            Deadline& deadline);

// Texts shared by both clients.
inline constexpr const char* kTimedOut = "timed out";
inline constexpr const char* kUnreachable = "could not connect";
inline constexpr const char* kNotLoopback = "plain connections are allowed only on loopback";
inline constexpr const char* kTlsFailed = "TLS handshake failed";

}  // namespace fw::net::detail
