#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace fw::net::detail {

// Follows the bytes a WebSocket client receives (the upgrade response's head, then frames) and
// says when a frame, or the message its frames make up, goes above its limit: from the frame's
// header, before the payload arrives. Control frames are not part of a message.
class FrameScanner {
 public:
  FrameScanner(std::uint64_t max_frame, std::uint64_t max_message)
      : max_frame_(max_frame), max_message_(max_message) {}

  // False once a limit is passed; everything after that is refused too.
  bool feed(std::string_view bytes);

 private:
  enum class Phase { Head, FrameHeader, Payload };
  bool header_byte(unsigned char byte);

  std::uint64_t max_frame_;
  std::uint64_t max_message_;
  std::uint64_t message_ = 0;  // payload of the data frames of the message so far
  Phase phase_ = Phase::Head;
  int head_match_ = 0;  // how much of "\r\n\r\n" was just seen
  unsigned char header_[14] = {};
  std::size_t header_size_ = 0;
  std::uint64_t payload_left_ = 0;
  bool over_ = false;
};

}  // namespace fw::net::detail
