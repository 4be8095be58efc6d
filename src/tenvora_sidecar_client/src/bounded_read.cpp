/*
 * Reads a response body under a byte limit and turns each way the read can fail into a fixed text
 * or the caller's own. The overload with an awaited sink does the reading; the plain-sink overload
 * wraps its sink and calls it, and read_bounded uses that one to gather the body in a string. The
 * length functions look at header text alone and read no body.
 */
#include "tenvora_sidecar_client/bounded_read.hpp"

#include <charconv>

namespace tenvora_sidecar_client {

namespace {

bool printable(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  return true;
}

// Records a refusal in the caller's flag, so that read_bounded_into can tell a sink that said no
// from a transfer that failed.
boost::asio::awaitable<bool> refusing(const AwaitedBodySink& sink, bool& refused,
                                      std::span<const std::uint8_t> piece) {
  const bool taken = co_await sink(piece);
  refused = !taken;
  co_return taken;
}

boost::asio::awaitable<bool> at_once(const BodySink& sink, std::span<const std::uint8_t> piece) {
  co_return sink(piece);
}

}  // namespace

boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_bounded_into(
    fw::net::SeamResponse& response, std::uint64_t limit, AwaitedBodySink sink,
    std::string sink_error) {
  bool refused = false;
  AwaitedBodySink take = [&sink, &refused](std::span<const std::uint8_t> piece) {
    return refusing(sink, refused, piece);
  };
  auto reading = response.read_body(limit, std::move(take));
  tenvora::Result<std::uint64_t> read = co_await std::move(reading);
  if (read) co_return *read;
  // Tested before the error kind, so a refusal is reported with the sink's text whatever kind the
  // read gave.
  if (refused) co_return tenvora::fail(std::move(sink_error));
  if (read.error_kind() == tenvora::ErrorKind::TooLarge)
    co_return tenvora::fail(tenvora::ErrorKind::TooLarge, kResponseTooLarge);
  co_return tenvora::fail(kResponseFailed);
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> read_bounded_into(
    fw::net::SeamResponse& response, std::uint64_t limit, BodySink sink, std::string sink_error) {
  AwaitedBodySink awaited = [&sink](std::span<const std::uint8_t> piece) {
    return at_once(sink, piece);
  };
  auto reading = read_bounded_into(response, limit, std::move(awaited), std::move(sink_error));
  co_return co_await std::move(reading);
}

boost::asio::awaitable<tenvora::Result<std::string>> read_bounded(fw::net::SeamResponse& response,
                                                                  std::uint64_t limit) {
  std::string body;
  BodySink keep = [&body](std::span<const std::uint8_t> bytes) {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  // The sink above accepts every piece, so this text only fills the parameter.
  std::string sink_error = kResponseFailed;
  auto reading = read_bounded_into(response, limit, std::move(keep), std::move(sink_error));
  auto read = co_await std::move(reading);
  if (!read) co_return std::move(read).take_error();
  co_return body;
}

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!printable(value)) return std::nullopt;
  // One leading plus is accepted: "+42" gives 42, while "++42" and "-1" fail in from_chars.
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t out = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), out);
  // Both tests are needed: "12x" parses as 12 but stops early, and 18446744073709551616, one above
  // the 64-bit maximum, is out of range.
  if (error != std::errc() || end != value.data() + value.size()) return std::nullopt;
  return out;
}

// A missing header and one that does not parse give the same error.
tenvora::Result<std::uint64_t> required_content_length(const fw::net::SeamResponse& response) {
  const auto value = response.header("content-length");
  std::optional<std::uint64_t> length;
  if (value) length = parse_content_length(*value);
  if (!length) return tenvora::fail("local artifact length is unavailable");
  return *length;
}

}  // namespace tenvora_sidecar_client
