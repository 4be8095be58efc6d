#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <tenvora/result.hpp>

namespace fw::updater {

// One release as the endpoint's manifest describes it for one platform.
struct Release {
  std::string version;  // exactly as the manifest wrote it
  std::optional<std::string> notes;
  std::string url;
  std::string signature;  // Base64 of the minisign signature file
};

// Reads a release manifest; `target` is the platform key, e.g. "linux-x86_64".
tenvora::Result<Release> read_manifest(std::string_view body, std::string_view target);

// The platform key of the archives this build can install: "linux-" and the processor.
std::string_view host_target();

}  // namespace fw::updater
