/*
 * Holds published files until they are announced, each with the start its publication ran from.
 * Expired offers are passed over by next() and stay until take_expired() removes them.
 */
#include "tenvora_remote_transport/conversations/unsent_files.hpp"

#include <algorithm>

namespace tenvora_remote_transport {

namespace protocol = tenvora_remote::protocol;

bool offer_expired(const protocol::ArtifactCreated& file, std::uint64_t now_ms) {
  return file.expires_at <= now_ms;
}

void UnsentFiles::keep(std::vector<protocol::ArtifactCreated> files, std::uint64_t start) {
  for (auto& file : files) kept_.push_back(Kept{std::move(file), start});
}

// The pointer leads into kept_, so copy the file before a call that changes the list.
const protocol::ArtifactCreated* UnsentFiles::next(std::uint64_t now_ms) const {
  for (const auto& kept : kept_)
    if (!offer_expired(kept.file, now_ms)) return &kept.file;
  return nullptr;
}

void UnsentFiles::sent(const std::string& artifact_id) {
  std::erase_if(kept_, [&](const Kept& kept) { return kept.file.artifact_id == artifact_id; });
}

std::optional<std::uint64_t> UnsentFiles::take_expired(std::uint64_t now_ms) {
  std::optional<std::uint64_t> start;
  // The earliest start wins: expired files kept with 3000 and 1000 give 1000, and none expired
  // gives nothing.
  for (const auto& kept : kept_)
    if (offer_expired(kept.file, now_ms)) start = std::min(start.value_or(kept.start), kept.start);
  std::erase_if(kept_, [&](const Kept& kept) { return offer_expired(kept.file, now_ms); });
  return start;
}

}  // namespace tenvora_remote_transport
