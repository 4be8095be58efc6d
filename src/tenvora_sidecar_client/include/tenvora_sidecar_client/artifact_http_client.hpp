#pragma once

#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>

#include "tenvora/result.hpp"
#include "tenvora_sidecar_client/http_seam.hpp"

namespace tenvora_sidecar_client {

// Requests on the shared HTTP client: plain HTTP to the agent server on loopback, verified
// HTTPS to the relay, upload bodies streamed from their file (read on `blocking`),
// response bodies handed on piece by piece. "could not initialize Remote HTTP" when TLS cannot
// be set up.
tenvora::Result<std::shared_ptr<ArtifactHttp>> make_artifact_http(
    std::optional<boost::asio::any_io_executor> blocking = std::nullopt);

}  // namespace tenvora_sidecar_client
