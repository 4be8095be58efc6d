#include "tenvora_remote_artifact/publication_record.hpp"

#include <algorithm>

namespace tenvora_remote::artifact {

bool PublicationRecord::blocks(const Offer& offer, const LocalArtifact& artifact,
                               std::uint64_t now_ms) const {
  if (offer.given_up) return false;
  const bool under_way = offer.expires_at == 0;
  if (under_way) return true;
  return offer.expires_at > now_ms && offer.size == artifact.size &&
         offer.modified_at == artifact.modified_at;
}

void PublicationRecord::forget_expired(std::uint64_t now_ms) {
  std::erase_if(offers_, [now_ms](const auto& item) {
    return item.second.expires_at != 0 && item.second.expires_at <= now_ms;
  });
}

PublicationRecord::Key PublicationRecord::key_of(const OfferScope& scope,
                                                 const LocalArtifact& artifact) {
  return {scope.route_id, scope.conversation_id, artifact.path};
}

bool PublicationRecord::offered(const OfferScope& scope, const LocalArtifact& artifact,
                                std::uint64_t now_ms) const {
  std::lock_guard lock(mutex_);
  const auto it = offers_.find(key_of(scope, artifact));
  return it != offers_.end() && blocks(it->second, artifact, now_ms);
}

bool PublicationRecord::failed(const OfferScope& scope, const LocalArtifact& artifact) const {
  std::lock_guard lock(mutex_);
  const auto it = offers_.find(key_of(scope, artifact));
  return it != offers_.end() && it->second.given_up && it->second.size == artifact.size &&
         it->second.modified_at == artifact.modified_at;
}

std::optional<PublicationRecord::Claim> PublicationRecord::claim(const OfferScope& scope,
                                                                 const LocalArtifact& artifact,
                                                                 std::uint64_t now_ms) {
  std::lock_guard lock(mutex_);
  forget_expired(now_ms);
  auto key = key_of(scope, artifact);
  const auto it = offers_.find(key);
  if (it != offers_.end() && blocks(it->second, artifact, now_ms)) return std::nullopt;
  // A changed file replaces the older offer of the same path.
  offers_[key] = Offer{artifact.size, artifact.modified_at, {}, 0};
  return Claim(this, std::move(key));
}

void PublicationRecord::forget(const std::string& route_id, const std::string& artifact_id) {
  std::lock_guard lock(mutex_);
  for (auto& [key, offer] : offers_) {
    if (std::get<0>(key) != route_id || offer.expires_at == 0 || offer.artifact_id != artifact_id)
      continue;
    offer = Offer{offer.size, offer.modified_at, {}, 0, true};
  }
}

PublicationRecord::Claim::Claim(Claim&& other) noexcept
    : record_(other.record_), key_(std::move(other.key_)) {
  other.record_ = nullptr;
}

void PublicationRecord::Claim::commit(std::string artifact_id, std::uint64_t expires_at) {
  if (record_ == nullptr) return;
  {
    std::lock_guard lock(record_->mutex_);
    Offer& offer = record_->offers_[key_];
    offer.artifact_id = std::move(artifact_id);
    offer.expires_at = expires_at == 0 ? 1 : expires_at;
    offer.given_up = false;
  }
  record_ = nullptr;
}

PublicationRecord::Claim::~Claim() {
  if (record_ == nullptr) return;
  // Not committed: the publication failed, so a later call tries the file again, even one that
  // looks only at files written since its own start.
  std::lock_guard lock(record_->mutex_);
  const auto it = record_->offers_.find(key_);
  if (it != record_->offers_.end() && it->second.expires_at == 0) it->second.given_up = true;
}

}  // namespace tenvora_remote::artifact
