#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "tenvora_remote_artifact/local_artifact.hpp"

namespace tenvora_remote::artifact {

// Whose file: a route's phone, and the agent-server session (conversation) that wrote it. Two
// conversations may each hold a file of the same relative path.
struct OfferScope {
  std::string route_id;
  std::string conversation_id;
};

// What this process has offered each route, so that a file goes to a phone once while its
// last offer is still valid, however many tasks, watchers and monitors publish it. A
// publication under way counts too, so two publishers never offer the same file at once.
class PublicationRecord {
  using Key = std::tuple<std::string, std::string, std::string>;  // (route, conversation, path)

 public:
  class Claim;

  // A claim on publishing this file to this route, or nothing when the route already has an
  // unexpired offer of it (same path, size and modification time) or one is under way.
  std::optional<Claim> claim(const OfferScope& scope, const LocalArtifact& artifact,
                             std::uint64_t now_ms);
  // True when a claim would be refused.
  bool offered(const OfferScope& scope, const LocalArtifact& artifact, std::uint64_t now_ms) const;
  // True when the last publication of this very file (same path, size and modification time)
  // to this route was given up: a later call tries it again, however old the file is.
  bool failed(const OfferScope& scope, const LocalArtifact& artifact) const;
  // The route's offer of this artifact id was never announced: it counts as given up, so the
  // next publication offers the file again, however old it is.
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
    Claim(PublicationRecord* record, Key key) : record_(record), key_(std::move(key)) {}
    PublicationRecord* record_;
    Key key_;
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
  static Key key_of(const OfferScope& scope, const LocalArtifact& artifact);

  std::map<Key, Offer> offers_;
};

}  // namespace tenvora_remote::artifact
