#pragma once

#include <memory>

#include "tenvora/result.hpp"
#include "tenvora_remote_artifact/http_seam.hpp"

namespace tenvora_remote::artifact {

// The HTTP client of publishing over Beast: plain HTTP (the agent server on loopback) and HTTPS
// with the system's trust store and host-name checks (the relay). One connection per request,
// no redirects followed, no proxy. A request body may stream from a file; the response body is
// read piece by piece. Each request's total and idle limits are enforced on every step.
// "could not initialize Remote HTTP" when TLS cannot be set up.
tenvora::Result<std::shared_ptr<ArtifactHttp>> make_artifact_http();

}  // namespace tenvora_remote::artifact
