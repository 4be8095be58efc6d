#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace vyx_stt {

inline constexpr std::string_view kModelName = "Whisper Base English (local)";
inline constexpr std::string_view kModelFileName = "ggml-base.en.bin";

// Where the speech model comes from and what it must be; the shell passes the compiled constants,
// tests their own file and host.
struct ModelSource {
  std::string url;     // https only
  std::uint64_t size;  // exact byte count
  std::string sha256;  // 64 lower-case hexadecimal characters
  std::chrono::milliseconds connect_timeout{30'000};
  // The download times out when fewer than `stall_min_bytes` arrive within one window.
  std::chrono::milliseconds stall_window{30'000};
  std::uint64_t stall_min_bytes = 65'536;
  long max_redirects = 5;
};

// The published base English model.
ModelSource default_model_source();

}  // namespace vyx_stt
