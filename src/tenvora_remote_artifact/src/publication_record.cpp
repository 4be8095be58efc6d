/*
 * Remembers which files were offered, so the same version is not published twice at once or again
 * while its offer lasts. `claim` reserves a path, `Claim::commit` turns that into a live offer and
 * returns a hold that can withdraw it, and a claim destroyed uncommitted marks the file as given
 * up. An entry is under way with `expires_at` 0, live with a nonzero one, or given up by its flag.
 * Access goes through one mutex in the shared `State`, and the static helpers that take a `State`
 * expect it to be held.
 */
#include "tenvora_remote_artifact/publication_record.hpp"

#include <algorithm>

namespace tenvora_remote::artifact {

PublicationRecord::PublicationRecord() : state_(std::make_shared<State>()) {}

// An offer under way blocks even a changed file. A live one blocks only the same size and time
// before expiry, and a given-up one never blocks.
bool PublicationRecord::blocks(const Offer& offer, const LocalArtifact& artifact,
                               std::uint64_t now_ms) {
  if (offer.given_up) return false;
  const bool under_way = offer.expires_at == 0;
  if (under_way) return true;
  return offer.expires_at > now_ms && offer.size == artifact.size &&
         offer.modified_at == artifact.modified_at;
}

void PublicationRecord::give_up(State& state, Offer& offer) {
  // Size and time stay so that `failed` can recognise this version, and the claim time stays for
  // ageing. The id and expiry are cleared.
  offer = Offer{offer.size, offer.modified_at, offer.claimed_at, {}, 0, true};
  std::size_t given_up = 0;
  for (const auto& [key, kept] : state.offers) given_up += kept.given_up ? 1 : 0;
  // Drops the oldest given-up entries beyond the limit. That may be the one just passed in, so
  // callers must not touch `offer` after this call.
  while (given_up > kMaxGivenUpOffers) {
    auto oldest = state.offers.end();
    for (auto it = state.offers.begin(); it != state.offers.end(); ++it) {
      if (!it->second.given_up) continue;
      if (oldest == state.offers.end() || it->second.claimed_at < oldest->second.claimed_at)
        oldest = it;
    }
    state.offers.erase(oldest);
    --given_up;
  }
}

void PublicationRecord::forget_stale(State& state, std::uint64_t now_ms) {
  std::erase_if(state.offers, [now_ms](const auto& item) {
    const Offer& offer = item.second;
    // `min` keeps the age from wrapping when the clock went back: claimed at 150 and now 100 gives
    // age 0. Entries under way match neither rule and stay until their claim ends.
    if (offer.given_up) return now_ms - std::min(now_ms, offer.claimed_at) >= kGivenUpMemoryMs;
    return offer.expires_at != 0 && offer.expires_at <= now_ms;
  });
}

void PublicationRecord::forget_offer(State& state, const Key& key, const std::string& artifact_id) {
  const auto it = state.offers.find(key);
  // The id must match, because the path may have been offered anew since the hold was made, and an
  // old hold must not withdraw the newer offer.
  if (it == state.offers.end() || it->second.expires_at == 0 ||
      it->second.artifact_id != artifact_id) {
    return;
  }
  give_up(state, it->second);
}

PublicationRecord::Key PublicationRecord::key_of(const OfferScope& scope,
                                                 const LocalArtifact& artifact) {
  // Size and time are left out of the key, so a changed file finds its older entry.
  return {scope.route_id, scope.conversation_id, artifact.path};
}

bool PublicationRecord::offered(const OfferScope& scope, const LocalArtifact& artifact,
                                std::uint64_t now_ms) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->offers.find(key_of(scope, artifact));
  return it != state_->offers.end() && blocks(it->second, artifact, now_ms);
}

bool PublicationRecord::failed(const OfferScope& scope, const LocalArtifact& artifact) const {
  std::lock_guard lock(state_->mutex);
  const auto it = state_->offers.find(key_of(scope, artifact));
  return it != state_->offers.end() && it->second.given_up && it->second.size == artifact.size &&
         it->second.modified_at == artifact.modified_at;
}

std::size_t PublicationRecord::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->offers.size();
}

std::optional<PublicationRecord::Claim> PublicationRecord::claim(const OfferScope& scope,
                                                                 const LocalArtifact& artifact,
                                                                 std::uint64_t now_ms) {
  std::lock_guard lock(state_->mutex);
  // Clears expired entries first, under the same lock as the check and the insert, so two callers
  // cannot both claim one path.
  forget_stale(*state_, now_ms);
  auto key = key_of(scope, artifact);
  const auto it = state_->offers.find(key);
  if (it != state_->offers.end() && blocks(it->second, artifact, now_ms)) return std::nullopt;
  // A changed file replaces the older offer of the same path.
  state_->offers[key] = Offer{artifact.size, artifact.modified_at, now_ms, {}, 0};
  return Claim(state_, std::move(key));
}

void PublicationRecord::forget(const std::string& route_id, const std::string& artifact_id) {
  std::lock_guard lock(state_->mutex);
  auto& offers = state_->offers;
  // The key holds no artifact id, so this has to search. Entries under way have no id yet and are
  // skipped.
  const auto it = std::find_if(offers.begin(), offers.end(), [&](const auto& item) {
    return std::get<0>(item.first) == route_id && item.second.expires_at != 0 &&
           item.second.artifact_id == artifact_id;
  });
  if (it != offers.end()) give_up(*state_, it->second);
}

OfferHold PublicationRecord::Claim::commit(std::string artifact_id, std::uint64_t expires_at) {
  if (!state_) return {};
  // Moving the state out disarms the destructor, and makes a second commit return an empty hold.
  const std::shared_ptr<State> state = std::move(state_);
  {
    std::lock_guard lock(state->mutex);
    Offer& offer = state->offers[key_];
    offer.artifact_id = artifact_id;
    // Zero would mean under way and block the path for good, so it becomes 1, which counts as
    // expired.
    offer.expires_at = expires_at == 0 ? 1 : expires_at;
    offer.given_up = false;
  }
  // Weak: a hold that outlives the record has nothing left to forget.
  return OfferHold([weak = std::weak_ptr<State>(state), key = key_, id = std::move(artifact_id)] {
    const auto alive = weak.lock();
    if (!alive) return;
    std::lock_guard lock(alive->mutex);
    forget_offer(*alive, key, id);
  });
}

PublicationRecord::Claim::~Claim() {
  // Empty after a commit, so there is nothing to give up.
  if (!state_) return;
  // Not committed: the publication failed, so a later call tries the file again, even one that
  // looks only at files written since its own start.
  std::lock_guard lock(state_->mutex);
  const auto it = state_->offers.find(key_);
  if (it != state_->offers.end() && it->second.expires_at == 0 && !it->second.given_up)
    give_up(*state_, it->second);
}

}  // namespace tenvora_remote::artifact
