/*
 * Compresses a whole buffer in one call, using worst-case storage that is then cut to the stream's
 * length.
 */
#include "brotli_encode.hpp"

#include <brotli/encode.h>

#include <stdexcept>

namespace asset_gen {

std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> plain, int quality) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(plain.size()));
  // The bound is 0 only on size overflow; empty input still gets room for its stream.
  if (out.empty()) throw std::runtime_error("file too large to compress");
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, kBrotliWindowBits, BROTLI_MODE_GENERIC, plain.size(),
                             plain.data(), &size, out.data())) {
    throw std::runtime_error("brotli encoder failed");
  }
  out.resize(size);
  return out;
}

}  // namespace asset_gen
