/*
 * Builds the URL of a session's artifacts, or of their download, on a loopback base without a
 * path. Session s1 and the download path "a b/c" give
 * /v1/sessions/s1/artifacts/download?path=a+b%2Fc.
 */
#include "tenvora_sidecar_client/artifact_url.hpp"

#include "tenvora_sidecar_client/loopback_url.hpp"

namespace tenvora_sidecar_client::artifact {

tenvora::Result<std::string> local_sidecar_url(std::string_view base, std::string_view session_id,
                                               bool download,
                                               std::optional<std::string_view> path) {
  auto url = loopback_http_base(base);
  if (!url) return std::move(url).take_error();
  if (!download && path) return tenvora::fail("invalid local artifact request");
  auto segments = url->segments();
  segments.clear();
  for (std::string_view segment : {std::string_view("v1"), std::string_view("sessions"), session_id,
                                   std::string_view("artifacts")}) {
    segments.push_back(segment);
  }
  if (download) segments.push_back("download");
  // The value is already form-encoded, so it goes through the encoded setter; the plain one would
  // escape its percent signs again.
  if (path) url->set_encoded_query("path=" + form_encode(*path));
  return std::string(url->buffer());
}

}  // namespace tenvora_sidecar_client::artifact
