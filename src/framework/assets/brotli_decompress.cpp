#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "framework/assets.hpp"

namespace fw {

namespace {

constexpr std::size_t kChunk = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
  const std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> plain;
  plain.reserve(stream.size());
  std::array<std::uint8_t, kChunk> output;
  std::size_t consumed = 0;
  for (;;) {
    // The stream lies in memory already; it is handed over at most one chunk at a time.
    const std::size_t offered = std::min(kChunk, stream.size() - consumed);
    std::size_t available_in = offered;
    const std::uint8_t* next_in = stream.data() + consumed;
    std::size_t available_out = output.size();
    std::uint8_t* next_out = output.data();
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    consumed += offered - available_in;
    plain.insert(plain.end(), output.data(), next_out);

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean it is not the one complete stream stored.
        if (consumed != stream.size()) return std::nullopt;
        return plain;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stream.size()) return std::nullopt;  // truncated
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace fw
