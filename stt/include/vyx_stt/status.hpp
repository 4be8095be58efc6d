#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace vyx_stt {

// The engine's own view of its state.
struct DictationStatus {
  std::string model_name;
  std::uint64_t model_bytes = 0;
  bool recording = false;
  bool model_installed = false;
  bool model_verified = false;
  bool test_passed = false;
  bool download_in_progress = false;
};

// Whether this computer can run the bundled speech build.
struct VoiceInputCompatibility {
  std::string device_summary;
  bool supported = false;
  std::optional<std::string> compatibility_reason;
};

// The dictation state as the page sees it.
struct VoiceInputStatus {
  bool recording = false;
  bool model_installed = false;
  bool model_verified = false;
  bool test_passed = false;
  bool download_in_progress = false;
  std::string model_name;
  std::uint64_t model_bytes = 0;
  bool supported = false;
  std::string device_summary;
  std::optional<std::string> compatibility_reason;

  static VoiceInputStatus from(const DictationStatus& status,
                               const VoiceInputCompatibility& compatibility);
};

// The payload of "dictation-download-progress".
struct DownloadProgress {
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;
};

// Objects with every key, in declared order.
boost::json::value to_json(const VoiceInputStatus& status);
boost::json::value to_json(const DownloadProgress& progress);

}  // namespace vyx_stt
