/*
 * Checks a scanner that follows the bytes a WebSocket server sends and refuses sizes over a frame
 * limit or a message limit. The helpers build the HTTP head and then frames, or bare headers whose
 * payload never comes. feed can be given any split of the stream and returns false once a limit is
 * passed, so the scanner keeps its place in the head, a header or a payload between calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "frame_scanner.hpp"

namespace {

using fw::net::detail::FrameScanner;

const std::string kHead = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n";

// A server frame header (unmasked unless asked) for a payload of `length` bytes: a final text
// frame unless another first byte is given.
std::string header(std::uint64_t length, bool masked = false, char first = '\x81') {
  std::string out(1, first);
  // The top bit of the second byte says that a mask key follows; the other seven hold the length
  // or a marker.
  const char mask = masked ? '\x80' : '\0';
  if (length < 126) {
    out += static_cast<char>(mask | static_cast<char>(length));
  } else if (length <= 0xffff) {
    // Marker 126 puts the length in the next two bytes, high byte first: 300 becomes 126, 0x01,
    // 0x2C.
    out += static_cast<char>(mask | 126);
    out += static_cast<char>(length >> 8);
    out += static_cast<char>(length & 0xff);
  } else {
    // Marker 127 puts it in the next eight bytes, high byte first.
    out += static_cast<char>(mask | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xff);
  }
  // The four bytes of the mask key belong to the header and are not part of the length.
  if (masked) out += "MASK";
  return out;
}

std::string frame(std::uint64_t length, bool masked = false, char first = '\x81') {
  return header(length, masked, first) + std::string(length, 'p');
}

// A message in frames: a first text frame, continuations, a final one.
std::string fragments(std::uint64_t piece, int count) {
  // The first byte holds the final bit and the opcode: 0x01 is text to be continued, 0x00 a
  // continuation, 0x80 the last one. At least two frames come out, so `count` should be 2 or more.
  std::string out = frame(piece, false, '\x01');
  for (int i = 1; i < count - 1; ++i) out += frame(piece, false, '\x00');
  return out + frame(piece, false, '\x80');
}

TEST(FrameScanner, FramesAndMessagesUpToTheLimitsPassAndOneAboveIsRefusedFromItsHeader) {
  struct Case {
    const char* name;
    std::string bytes;
    std::uint64_t frame_limit;
    std::uint64_t message_limit;
    bool passes;
  };
  constexpr std::uint64_t kAny = 1ull << 40;
  // In the fragment cases 4 * 25 = 100 bytes just fits the message limit, while 4 * 26 = 104 does
  // not, though each frame of 26 is within its own limit.
  const Case cases[] = {
      {"small frames", kHead + frame(0) + frame(5) + frame(125), 125, 125, true},
      {"7-bit length over", kHead + frame(100), 99, kAny, false},
      {"16-bit length at the limit", kHead + frame(126) + frame(65535), 65535, kAny, true},
      {"16-bit length over", kHead + header(300), 299, kAny, false},
      {"64-bit length at the limit", kHead + frame(70000), 70000, kAny, true},
      {"64-bit length over, payload never sent", kHead + header(1ull << 40), 1 << 20, kAny, false},
      {"masked frames count the mask apart", kHead + frame(10, true) + frame(10), 10, 10, true},
      {"the head's bytes are not frames", "HTTP/1.1 101 X\r\nA: \x7f\x7f\r\n\r\n" + frame(3), 3, 3,
       true},
      {"a frame after many", kHead + frame(10) + frame(10) + frame(11), 10, kAny, false},
      {"a message over, in one frame", kHead + frame(101), kAny, 100, false},
      {"a message at the limit, in frames", kHead + fragments(25, 4) + fragments(25, 4), 25, 100,
       true},
      {"a message over, in frames", kHead + fragments(25, 4) + fragments(26, 4), 26, 100, false},
      {"pings between fragments are no part of it",
       kHead + frame(50, false, '\x01') + frame(100, false, '\x89') + frame(50, false, '\x80'),
       kAny, 100, true},
  };
  for (const auto& c : cases) {
    FrameScanner whole(c.frame_limit, c.message_limit);
    EXPECT_EQ(whole.feed(c.bytes), c.passes) << c.name;
    // The same bytes one at a time: headers and the head's end split anywhere.
    FrameScanner bytewise(c.frame_limit, c.message_limit);
    bool ok = true;
    // feed stands left of && so that it still gets every byte after a refusal.
    for (char byte : c.bytes) ok = bytewise.feed(std::string(1, byte)) && ok;
    EXPECT_EQ(ok, c.passes) << c.name << " (byte by byte)";
  }
}

TEST(FrameScanner, OnceRefusedEverythingAfterIsRefused) {
  FrameScanner scanner(4, 4);
  EXPECT_TRUE(scanner.feed(kHead));
  EXPECT_FALSE(scanner.feed(header(5)));
  // This frame would fit the limit of 4 by itself; the earlier refusal is what stops it.
  EXPECT_FALSE(scanner.feed(frame(1)));
}

TEST(FrameScanner, AHeadEndingSplitAcrossCarriageReturnsIsFound) {
  FrameScanner scanner(1, 1);
  EXPECT_TRUE(scanner.feed("HTTP/1.1 101 X\r\n\r"));
  EXPECT_TRUE(scanner.feed("\r\n\r\n"));  // "\r\n\r\r\n\r\n": the head ends at the second pair
  // The refusal proves that the head was found to end: bytes still taken as part of the head would
  // pass.
  EXPECT_FALSE(scanner.feed(header(2)));
}

}  // namespace
