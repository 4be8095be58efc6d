#include "vyx_stt/download.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace vyx_stt {

namespace {

constexpr std::string_view kDownloadPrefix = "Could not download the local voice model: ";

using Clock = std::chrono::steady_clock;

DownloadError transfer_error(std::string text) {
  return DownloadError{DownloadFailure::Transfer, std::string(kDownloadPrefix) + text};
}

std::string seconds_text(std::chrono::milliseconds window) {
  const auto ms = window.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100) + " s";
}

// Everything the callbacks share, on the one thread that runs the transfer.
struct Transfer {
  const ModelSource& source;
  DownloadSink& sink;
  CURL* curl = nullptr;
  std::optional<DownloadError> error{};
  bool body_started = false;
  Clock::time_point window_start = Clock::now();
  std::uint64_t window_bytes = 0;

  // False once the transfer must stop; the reason is in `error`.
  bool keep_going() {
    if (error) return false;
    if (sink.cancel_requested()) {
      error = DownloadError{DownloadFailure::Canceled, "Voice model download canceled."};
      return false;
    }
    const auto now = Clock::now();
    if (now - window_start >= source.stall_window) {
      if (window_bytes < source.stall_min_bytes) {
        error = transfer_error("the download timed out (fewer than " +
                               std::to_string(source.stall_min_bytes) + " bytes in " +
                               seconds_text(source.stall_window) + ")");
        return false;
      }
      window_start = now;
      window_bytes = 0;
    }
    return true;
  }

  // Called once the headers of an accepted (2xx) response are complete.
  bool start_body() {
    body_started = true;
    curl_off_t declared = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    error = sink.begin(declared >= 0 ? std::optional<std::uint64_t>(declared) : std::nullopt);
    return !error;
  }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  long status = 0;
  curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
  // The end of a redirect's or an interim response's headers: a later response follows.
  if (status < 200 || status >= 300 || t.body_started) return n;
  return t.start_body() ? n : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (!t.body_started && !t.start_body()) return CURL_WRITEFUNC_ERROR;
  for (std::size_t at = 0; at < n; at += kDownloadPiece) {
    if (!t.keep_going()) return CURL_WRITEFUNC_ERROR;
    const std::size_t piece = std::min(kDownloadPiece, n - at);
    t.error = t.sink.write(std::span<const char>(data + at, piece));
    if (t.error) return CURL_WRITEFUNC_ERROR;
    t.window_bytes += piece;
  }
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->keep_going() ? 0 : 1;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<DownloadError> http_download(const ModelSource& source, DownloadSink& sink) {
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return transfer_error("the HTTP client could not start");
  Transfer t{.source = source, .sink = sink, .curl = curl.get()};
  char message[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, source.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, source.max_redirects);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(source.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kDownloadPiece));
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl does not read SSL_CERT_FILE itself; the other TLS clients here honour it.
  if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca)
    curl_easy_setopt(c, CURLOPT_CAINFO, ca);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);

  const CURLcode code = curl_easy_perform(c);
  if (t.error) return t.error;
  // A connection closed before the announced length: the size check names what arrived.
  if (code == CURLE_OK || (code == CURLE_PARTIAL_FILE && t.body_started)) {
    if (!t.body_started && !t.start_body()) return t.error;
    return std::nullopt;
  }
  return transfer_error(message[0] ? message : curl_easy_strerror(code));
}

}  // namespace vyx_stt
