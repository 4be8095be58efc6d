#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote/protocol/event_payload.hpp"

namespace tenvora_remote_transport {

// Files a follower published whose announcement has not gone out yet (a window full for a moment,
// a relay away). They are announced in later cycles, in the order they were published; one whose
// offer ran out can no longer be announced, and its file is published afresh instead.
class UnsentFiles {
 public:
  // Files published from `start` (Unix ms), announced after those kept before.
  void keep(std::vector<tenvora_remote::protocol::ArtifactCreated> files, std::uint64_t start);
  // The first kept file whose offer is still valid at `now_ms`; null when there is none.
  const tenvora_remote::protocol::ArtifactCreated* next(std::uint64_t now_ms) const;
  // The first kept file, its offer valid or not; null when none is kept.
  const tenvora_remote::protocol::ArtifactCreated* first() const {
    return kept_.empty() ? nullptr : &kept_.front().file;
  }
  // The file of this artifact id is announced, or can never be: it is no longer kept.
  void sent(const std::string& artifact_id);
  // Drops the files whose offer ran out by `now_ms`, and gives the earliest start they were
  // published from, to publish them afresh; none when no file ran out.
  std::optional<std::uint64_t> take_expired(std::uint64_t now_ms);
  bool empty() const { return kept_.empty(); }

 private:
  struct Kept {
    tenvora_remote::protocol::ArtifactCreated file;
    std::uint64_t start = 0;
  };
  std::vector<Kept> kept_;
};

// Whether the offer of this file has run out at `now_ms`.
bool offer_expired(const tenvora_remote::protocol::ArtifactCreated& file, std::uint64_t now_ms);

}  // namespace tenvora_remote_transport
