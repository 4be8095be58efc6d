/*
 * Looks headers up without regard to case, and plays a body to a sink piece by piece until it ends
 * or fails.
 */
#include "seam/scripted_response.hpp"

#include <cctype>

namespace seam_test {

namespace {

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

boost::asio::awaitable<tenvora::Result<std::uint64_t>> ScriptedResponse::read_body(
    std::uint64_t limit, AwaitedBodySink take) {
  using tenvora::ErrorKind;
  // Fails before the sink gets a byte, and next_ stays where it was.
  if (declared_ && *declared_ > limit) co_return tenvora::fail(ErrorKind::TooLarge, "too large");
  std::uint64_t received = 0;
  while (next_ < pieces_.size()) {
    // next_ moves before the checks, so pieces_read() also counts a piece that was too large or
    // refused.
    const std::string& piece = pieces_[next_++];
    // received never passes limit, so the subtraction cannot wrap. With a limit of 10 and 8
    // received, 2 more bytes pass and 3 fail.
    if (piece.size() > limit - received) co_return tenvora::fail(ErrorKind::TooLarge, "too large");
    received += piece.size();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(piece.data()),
                                              piece.size());
    const bool taken = co_await take(bytes);
    if (!taken) co_return tenvora::fail(ErrorKind::Refused, "refused");
  }
  if (fail_) co_return tenvora::fail(ErrorKind::Closed, "cut off");
  co_return received;
}

}  // namespace seam_test
