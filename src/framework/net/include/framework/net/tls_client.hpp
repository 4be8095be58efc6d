#pragma once

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fw::net {

using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// A client context trusting the system store (tests set SSL_CERT_FILE); empty when the store
// cannot be loaded.
std::optional<boost::asio::ssl::context> make_tls_client_context();

inline constexpr const char* kNoTlsContext = "could not set up TLS";

// The one client context of the process, made at its first use: building one reads the whole CA
// store, far more work than a request on loopback. Null when the store cannot be loaded (tried
// again at the next use). Contexts are safe to share between threads once made.
std::shared_ptr<boost::asio::ssl::context> shared_tls_client_context();

// How many client contexts this process has made.
std::uint64_t tls_client_contexts_made();

// Names the server (SNI, host names only) and requires its certificate to match `host`. False
// when the name cannot be set.
bool prepare_tls_client(TlsStream& stream, const std::string& host);

}  // namespace fw::net
