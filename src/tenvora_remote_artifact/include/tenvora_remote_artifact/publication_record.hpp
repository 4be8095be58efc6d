#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "tenvora_remote_artifact/local_artifact.hpp"
#include "tenvora_remote_artifact/offer_hold.hpp"

namespace tenvora_remote::artifact {

// How long, and how many, publications given up are remembered: a file given up is tried again
// by later publications only within a day of its claim, and beyond 1,024 such files the oldest
// claim is forgotten first, so the record stays bounded for the life of the process.
inline constexpr std::uint64_t kGivenUpMemoryMs = 86'400'000;
inline constexpr std::size_t kMaxGivenUpOffers = 1024;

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
  struct State;

 public:
  class Claim;

  PublicationRecord();
  PublicationRecord(const PublicationRecord&) = delete;
  PublicationRecord& operator=(const PublicationRecord&) = delete;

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
  // The files remembered: offers, publications under way and those given up.
  std::size_t size() const;

  class Claim {
   public:
    Claim(Claim&& other) noexcept = default;
    Claim& operator=(Claim&&) = delete;
    Claim(const Claim&) = delete;
    ~Claim();
    // The file was offered under this id until `expires_at`. The offer stands only while the
    // hold is kept or once it is told the announcement is queued.
    [[nodiscard]] OfferHold commit(std::string artifact_id, std::uint64_t expires_at);

   private:
    friend class PublicationRecord;
    Claim(std::shared_ptr<State> state, Key key) : state_(std::move(state)), key_(std::move(key)) {}
    std::shared_ptr<State> state_;
    Key key_;
  };

 private:
  struct Offer {
    std::uint64_t size = 0;
    double modified_at = 0;
    std::uint64_t claimed_at = 0;
    std::string artifact_id;
    std::uint64_t expires_at = 0;  // 0 while under way or once given up
    bool given_up = false;
  };
  struct State {
    std::mutex mutex;
    std::map<Key, Offer> offers;
  };
  static bool blocks(const Offer& offer, const LocalArtifact& artifact, std::uint64_t now_ms);
  static void give_up(State& state, Offer& offer);
  static void forget_stale(State& state, std::uint64_t now_ms);
  static void forget_offer(State& state, const Key& key, const std::string& artifact_id);
  static Key key_of(const OfferScope& scope, const LocalArtifact& artifact);

  std::shared_ptr<State> state_;
};

}  // namespace tenvora_remote::artifact
