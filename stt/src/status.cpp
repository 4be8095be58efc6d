/*
 * Joins the state of dictation and the compatibility result into one flat status, and turns that
 * status and the download progress into JSON objects. from() comes first and its result goes to
 * to_json(); both only copy fields and decide nothing.
 */
#include "vyx_stt/status.hpp"

#include <boost/json/object.hpp>

namespace vyx_stt {

// The first seven fields come from the dictation status, the last three from the compatibility
// result.
VoiceInputStatus VoiceInputStatus::from(const DictationStatus& status,
                                        const VoiceInputCompatibility& compatibility) {
  return VoiceInputStatus{
      .recording = status.recording,
      .model_installed = status.model_installed,
      .model_verified = status.model_verified,
      .test_passed = status.test_passed,
      .download_in_progress = status.download_in_progress,
      .model_name = status.model_name,
      .model_bytes = status.model_bytes,
      .supported = compatibility.supported,
      .device_summary = compatibility.device_summary,
      .compatibility_reason = compatibility.compatibility_reason,
  };
}

boost::json::value to_json(const VoiceInputStatus& status) {
  boost::json::object out;
  out["recording"] = status.recording;
  out["model_installed"] = status.model_installed;
  out["model_verified"] = status.model_verified;
  out["test_passed"] = status.test_passed;
  out["download_in_progress"] = status.download_in_progress;
  out["model_name"] = status.model_name;
  out["model_bytes"] = status.model_bytes;
  out["supported"] = status.supported;
  out["device_summary"] = status.device_summary;
  // The key is present in either case, with null for no reason, so a reader need not tell a
  // missing key from an empty one.
  if (status.compatibility_reason)
    out["compatibility_reason"] = *status.compatibility_reason;
  else
    out["compatibility_reason"] = nullptr;
  return out;
}

// Both numbers are passed on as they are; no percentage is worked out here.
boost::json::value to_json(const DownloadProgress& progress) {
  boost::json::object out;
  out["downloaded_bytes"] = progress.downloaded_bytes;
  out["total_bytes"] = progress.total_bytes;
  return out;
}

}  // namespace vyx_stt
