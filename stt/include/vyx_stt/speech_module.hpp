#pragma once

#include <span>
#include <string>
#include <vector>

#include <tenvora/result.hpp>

// The boundary between the engine and its speech module (whisper.cpp, ggml and OpenBLAS), loaded
// the first time a transcription needs it. Built from this tree with the same compiler as the
// engine, so the boundary is plain C++ behind one C entry point.
namespace vyx_stt {

class SpeechModule {
 public:
  // The segments' texts joined as the library gives them, recognised on this thread from 16 kHz
  // mono audio with the model read from `model_fd` (loaded anew, freed on every path); or the
  // failing step's whole error text.
  virtual tenvora::Result<std::string> recognise(int model_fd,
                                                 std::span<const float> pcm16k) const = 0;
  // The names of the library's compute devices ("CPU", "BLAS", ...).
  virtual std::vector<std::string> devices() const = 0;

 protected:
  ~SpeechModule() = default;
};

inline constexpr const char* kSpeechModuleFile = "libvyx_stt_speech.so";
inline constexpr const char* kSpeechModuleEntry = "vyx_stt_speech_module";
using SpeechModuleEntry = const SpeechModule* (*)();

}  // namespace vyx_stt
