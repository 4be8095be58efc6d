#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <optional>
#include <string>

namespace fw::net {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client context trusting the system store (tests set SSL_CERT_FILE); empty when the store
// cannot be loaded.
std::optional<boost::asio::ssl::context> make_tls_client_context();

// Names the server (SNI, host names only) and requires its certificate to match `host`. False
// when the name cannot be set.
bool prepare_tls_client(TlsStream& stream, const std::string& host);

}  // namespace fw::net
