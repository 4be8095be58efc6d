#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tenvora_remote_artifact/local_artifact.hpp"

namespace tenvora_remote::artifact {

// What this process has offered each route, so that a file goes to a phone once while its
// last offer is still valid, however many tasks, watchers and monitors publish it. A
// publication under way counts too, so two publishers never offer the same file at once.
class PublicationRecord {
 public:
  class Claim;

  // A claim on publishing this file to this route, or nothing when the route already has an
  // unexpired offer of it (same path, size and modification time) or one is under way.
  std::optional<Claim> claim(const std::string& route_id, const LocalArtifact& artifact,
                             std::uint64_t now_ms);
  // True when a claim would be refused.
  bool offered(const std::string& route_id, const LocalArtifact& artifact,
               std::uint64_t now_ms) const;
  // True when the last publication of this very file (same path, size and modification time)
  // to this route was given up: a later call tries it again, however old the file is.
  bool failed(const std::string& route_id, const LocalArtifact& artifact) const;
  // Drops the route's offer of this artifact id, for a caller that could not deliver it.
  void forget(const std::string& route_id, const std::string& artifact_id);

  class Claim {
   public:
    Claim(Claim&& other) noexcept;
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim();
    // The file was offered under this id until `expires_at`.
    void commit(std::string artifact_id, std::uint64_t expires_at);

   private:
    friend class PublicationRecord;
    Claim(PublicationRecord* record, std::pair<std::string, std::string> key)
        : record_(record), key_(std::move(key)) {}
    PublicationRecord* record_;
    std::pair<std::string, std::string> key_;
  };

 private:
  struct Offer {
    std::uint64_t size = 0;
    double modified_at = 0;
    std::string artifact_id;
    std::uint64_t expires_at = 0;  // 0 while under way or once given up
    bool given_up = false;
  };
  bool blocks(const Offer& offer, const LocalArtifact& artifact, std::uint64_t now_ms) const;
  void forget_expired(std::uint64_t now_ms);

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Offer> offers_;  // (route, path)
};

}  // namespace tenvora_remote::artifact
