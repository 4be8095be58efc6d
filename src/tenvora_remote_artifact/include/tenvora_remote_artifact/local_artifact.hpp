#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora/result.hpp"

namespace tenvora_remote::artifact {

// One file of the agent server's artifact list.
struct LocalArtifact {
  std::string path;  // relative, "/"-separated; the download and deduplication key
  std::optional<std::string> abs_path;
  std::string name;
  std::string kind;
  std::uint64_t size = 0;
  double modified_at = 0;  // seconds since the epoch

  bool operator==(const LocalArtifact&) const = default;
};

// {"artifacts":[...]} with every entry's key set and types exact, no key repeated anywhere.
// "invalid local artifact list" otherwise. The list may have any length.
tenvora::Result<std::vector<LocalArtifact>> parse_local_artifact_list(std::string_view body);

bool safe_file_name(std::string_view name);
bool safe_media_type(std::string_view media_type);
bool safe_local_artifact(const LocalArtifact& artifact);

// The entries worth publishing, in list order: safe, modified no earlier than two seconds before
// the task started, and the first of each path.
std::vector<LocalArtifact> filter_publishable_artifacts(const std::vector<LocalArtifact>& list,
                                                        std::uint64_t task_started_ms);

}  // namespace tenvora_remote::artifact
