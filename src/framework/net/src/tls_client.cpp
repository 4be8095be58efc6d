#include "framework/net/tls_client.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>

namespace fw::net {

namespace {

namespace ssl = boost::asio::ssl;

bool is_ip_address(const std::string& host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(host, ec);
  return !ec;
}

}  // namespace

std::optional<ssl::context> make_tls_client_context() {
  ssl::context tls(ssl::context::tls_client);
  boost::system::error_code ec;
  tls.set_default_verify_paths(ec);
  if (ec) return std::nullopt;
  return tls;
}

bool prepare_tls_client(TlsStream& stream, const std::string& host) {
  // Servers are named by host name only; an address is never sent as SNI.
  if (!is_ip_address(host) && !SSL_set_tlsext_host_name(stream.native_handle(), host.c_str()))
    return false;
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(host));
  return true;
}

}  // namespace fw::net
