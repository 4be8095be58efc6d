/*
 * Checks that brotli_decompress returns bytes only for one complete, valid stream with nothing
 * after it. Damaged, extended and shortened streams must give no value, while a valid stream of
 * nothing gives an empty one. The longer streams come from the generated asset table.
 */
#include <gtest/gtest.h>

#include <vector>

#include <assets/asset_table.hpp>
#include "fixture_files.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

std::span<const std::uint8_t> stored(std::string_view key) {
  return assets_test::stored(tenvora_assets::asset_table(), key);
}

TEST(BrotliDecompress, CorruptStreamsYieldNothing) {
  // Both calls view the same stored bytes, so begin and end belong together.
  Bytes with_trailing_byte(stored("/index.html").begin(), stored("/index.html").end());
  with_trailing_byte.push_back(0);
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      {"reserved bit set", {0x01, 0x07}},
      {"padding bits not zero", {0x01, 0x23}},
      {"byte after an empty stream", {0x06, 0x00}},
      {"byte after a complete stream", with_trailing_byte},
      {"not brotli at all", Bytes(5000, 0xff)},
  };
  for (const auto& c : cases) EXPECT_FALSE(fw::brotli_decompress(c.stream).has_value()) << c.name;
}

TEST(BrotliDecompress, EmptyStreamDecodesToNoBytes) {
  const Bytes empty_stream{0x06};
  const auto plain = fw::brotli_decompress(empty_stream);
  ASSERT_TRUE(plain.has_value());
  EXPECT_TRUE(plain->empty());
}

TEST(BrotliDecompress, EveryTruncationOfASmallStreamYieldsNothing) {
  const auto stream = stored("/index.html");
  // An absent key gives an empty stream, and the loop would then pass without testing anything.
  ASSERT_FALSE(stream.empty());
  for (std::size_t length = 0; length < stream.size(); ++length) {
    EXPECT_FALSE(fw::brotli_decompress(stream.first(length)).has_value()) << length;
  }
  // The full stream must still decode, or the failures above would say nothing about truncation.
  EXPECT_TRUE(fw::brotli_decompress(stream).has_value());
}

TEST(BrotliDecompress, TruncationAtBufferBoundariesYieldsNothing) {
  const auto stream = stored("/assets/noise.bin");
  // Keeps every fixed length below shorter than the stream, so each one is a real cut.
  ASSERT_GT(stream.size(), 2 * 4096u + 1);
  for (const std::size_t length : {std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                   std::size_t{4097}, std::size_t{8192}, stream.size() - 1}) {
    EXPECT_FALSE(fw::brotli_decompress(stream.first(length)).has_value()) << length;
  }
}

}  // namespace
