#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vyx_stt/model_source.hpp"

namespace vyx_stt {

enum class DownloadFailure { Canceled, Refused, Save, Transfer };

struct DownloadError {
  DownloadFailure kind;
  std::string text;  // the whole text for the page
};

// Where the body of the model download goes.
class DownloadSink {
 public:
  virtual ~DownloadSink() = default;
  // Checked before every piece of the body and while waiting for one.
  virtual bool cancel_requested() const = 0;
  // The response was accepted and its body begins; `declared` is its announced length.
  virtual std::optional<DownloadError> begin(std::optional<std::uint64_t> declared) = 0;
  // At most 65,536 bytes at a time; an error stops the download.
  virtual std::optional<DownloadError> write(std::span<const char> bytes) = 0;
};

inline constexpr std::size_t kDownloadPiece = 65'536;

// A blocking HTTPS GET of the source's URL into the sink: redirects to https only, host names
// verified against the system store (or SSL_CERT_FILE when set), the connect limit, and a time-out
// when fewer than the source's minimum bytes arrive within one window. A body cut short by the
// peer ends like a complete one; its size is checked afterwards.
std::optional<DownloadError> http_download(const ModelSource& source, DownloadSink& sink);

}  // namespace vyx_stt
