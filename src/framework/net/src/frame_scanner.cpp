/*
 * Walks the received bytes as a state machine: it skips the HTTP head up to its blank line, then
 * alternates between frame headers and payloads. The state stays in the object, so a header or
 * payload may be split over several feeds. Limits are checked once a header is complete, before
 * its payload is skipped.
 */
#include "frame_scanner.hpp"

#include <algorithm>

namespace fw::net::detail {

namespace {

// The header's full size once its first two bytes are known.
std::size_t header_size(const unsigned char* header) {
  const unsigned length7 = header[1] & 0x7f;
  // 126 announces a two-byte length and 127 an eight-byte one, so a header takes at most 2 + 8 + 4
  // = 14 bytes, the size of header_.
  const std::size_t extended = length7 == 126 ? 2 : length7 == 127 ? 8 : 0;
  const std::size_t mask = (header[1] & 0x80) ? 4 : 0;
  return 2 + extended + mask;
}

std::uint64_t payload_size(const unsigned char* header) {
  const unsigned length7 = header[1] & 0x7f;
  if (length7 < 126) return length7;
  const std::size_t bytes = length7 == 126 ? 2 : 8;
  std::uint64_t length = 0;
  // Big-endian: the bytes 0x01 0x2c give (1 << 8) | 44 = 300.
  for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | header[2 + i];
  return length;
}

}  // namespace

bool FrameScanner::feed(std::string_view bytes) {
  std::size_t at = 0;
  while (!over_ && at < bytes.size()) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    switch (phase_) {
      case Phase::Head: {
        constexpr char kEnd[] = "\r\n\r\n";
        // A CR that breaks the match may still begin the real ending, so it counts as one matched
        // byte.
        if (byte == static_cast<unsigned char>(kEnd[head_match_]))
          ++head_match_;
        else
          head_match_ = byte == '\r' ? 1 : 0;
        if (head_match_ == 4) phase_ = Phase::FrameHeader;
        ++at;
        break;
      }
      case Phase::FrameHeader:
        over_ = !header_byte(byte);
        ++at;
        break;
      case Phase::Payload: {
        const std::uint64_t take = std::min<std::uint64_t>(payload_left_, bytes.size() - at);
        payload_left_ -= take;
        at += static_cast<std::size_t>(take);
        if (payload_left_ == 0) phase_ = Phase::FrameHeader;
        break;
      }
    }
  }
  return !over_;
}

bool FrameScanner::header_byte(unsigned char byte) {
  header_[header_size_++] = byte;
  if (header_size_ < 2 || header_size_ < header_size(header_)) return true;
  const std::uint64_t length = payload_size(header_);
  header_size_ = 0;
  if (length > max_frame_) return false;
  const bool control = header_[0] & 0x08;
  const bool final = header_[0] & 0x80;
  if (!control) {
    // message_ never exceeds max_message_, so this cannot wrap, as adding length first could. With
    // a limit of 1000 and 700 so far, 301 more fails.
    if (length > max_message_ - message_) return false;
    message_ = final ? 0 : message_ + length;
  }
  payload_left_ = length;
  if (length > 0) phase_ = Phase::Payload;
  return true;
}

}  // namespace fw::net::detail
