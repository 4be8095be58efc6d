#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace asset_gen {

// Measured on 5 MB of bundled scripts: quality 9 takes 0.8 s for 21.8 % of the plain size,
// quality 11 takes 6.9 s for 20.1 %; the small gain is not worth a slow build.
inline constexpr int kBrotliQuality = 9;
// The served streams are decoded with the standard window, fixed at 22 bits.
inline constexpr int kBrotliWindowBits = 22;

// One complete brotli stream of `plain`; throws when the encoder fails.
std::vector<std::uint8_t> brotli_compress(std::span<const std::uint8_t> plain,
                                          int quality = kBrotliQuality);

}  // namespace asset_gen
