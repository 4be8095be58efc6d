#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tenvora/result.hpp>

namespace vyx_stt {

// English text of 16 kHz mono audio, recognised on this thread by the speech module (loaded on
// the first call) with the model read from `model_fd` (loaded anew, freed on every path). Greedy,
// one candidate, no GPU, blank output suppressed; the library's exceptions and errors become the
// step's error text.
tenvora::Result<std::string> transcribe(int model_fd, std::span<const float> pcm16k);

// The speech library's compute devices; none when the speech module cannot be loaded.
std::vector<std::string> speech_devices();

// The text without Unicode white space at either end.
std::string trim_unicode_space(std::string_view text);

}  // namespace vyx_stt
