#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "framework/net/http_seam.hpp"
#include "tenvora/result.hpp"

namespace tenvora_sidecar_client {

// What a read hands each piece of the body to: at once, or awaited before the next is read.
using BodySink = std::function<bool(std::span<const std::uint8_t>)>;
using AwaitedBodySink = fw::net::SeamResponse::AwaitedBodySink;

inline constexpr const char* kResponseTooLarge = "Remote HTTP response is too large";
inline constexpr const char* kResponseFailed = "Remote HTTP response failed";

// The whole body when it has at most `limit` bytes. A declared length over the limit fails
// before anything is read; otherwise the count is checked piece by piece.
boost::asio::awaitable<tenvora::Result<std::string>> read_bounded(fw::net::SeamResponse& response,
                                                                  std::uint64_t limit);

// The same, handing each piece to `sink` instead of keeping it; the number of bytes read.
// A false from the sink fails the read with `sink_error`.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_bounded_into(
    fw::net::SeamResponse& response, std::uint64_t limit, BodySink sink, std::string sink_error);
// The same with a sink that is awaited before the next piece is read.
boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_bounded_into(
    fw::net::SeamResponse& response, std::uint64_t limit, AwaitedBodySink sink,
    std::string sink_error);

// The first Content-Length value as an unsigned 64-bit number: printable ASCII or tab, decimal
// digits with an optional leading "+". "local artifact length is unavailable" otherwise.
tenvora::Result<std::uint64_t> required_content_length(const fw::net::SeamResponse& response);

// The same rule on a header value.
std::optional<std::uint64_t> parse_content_length(std::string_view value);

}  // namespace tenvora_sidecar_client
