/*
 * Sets up the client side of TLS: a context that trusts the system's default certificate paths,
 * one such context shared by the whole process, and the checks a stream needs before its
 * handshake.
 */
#include "framework/net/tls_client.hpp"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <mutex>

namespace fw::net {

namespace {

namespace ssl = boost::asio::ssl;

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

std::atomic<std::uint64_t> contexts_made{0};

}  // namespace

std::optional<ssl::context> make_tls_client_context() {
  // Counted before the paths are loaded, so failed attempts count too.
  contexts_made.fetch_add(1, std::memory_order_relaxed);
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) return std::nullopt;
  return tls;
}

// The lock makes concurrent first callers build one context. A failure returns null but is not
// remembered, so the next call tries again.
std::shared_ptr<ssl::context> shared_tls_client_context() {
  static std::mutex mutex;
  static std::shared_ptr<ssl::context> shared;
  std::lock_guard lock(mutex);
  if (!shared) {
    if (auto made = make_tls_client_context())
      shared = std::make_shared<ssl::context>(std::move(*made));
  }
  return shared;
}

std::uint64_t tls_client_contexts_made() {
  return contexts_made.load(std::memory_order_relaxed);
}

bool prepare_tls_client(TlsStream& stream, const std::string& host) {
  // Servers are named by host name only; an address is never sent as SNI.
  if (!is_ip_address(host) && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    return false;
  // Both settings are needed: verify_peer makes a bad certificate fail the handshake, and the
  // callback ties the certificate to `host`.
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));
  return true;
}

}  // namespace fw::net
