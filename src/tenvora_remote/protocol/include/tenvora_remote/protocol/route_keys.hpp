#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"

namespace tenvora_remote::protocol {

// What sealing and opening one route's events need beyond the event: the desktop's keys loaded
// and, once the phone's exchange key is stored, the link key derived. Built once per route and
// key pair; immutable, so any number of tasks may seal with it at once.
class RouteKeys {
 public:
  RouteKeys(const IdentityMaterial& identity, const PersistedDevice& device);
  RouteKeys(const RouteKeys&) = delete;
  RouteKeys& operator=(const RouteKeys&) = delete;

  // Whether these keys were built for this identity and these keys of the device.
  bool fits(const IdentityMaterial& identity, const PersistedDevice& device) const;
  // The same for the device alone.
  bool fits(const PersistedDevice& device) const;

  const SigningKey& signer() const { return signer_; }
  const crypto::X25519Key& exchange() const { return exchange_; }
  const std::string& identity_text() const { return identity_text_; }
  const std::string& key_id() const { return key_id_; }
  const std::string& exchange_text() const { return exchange_text_; }
  // Derived with the stored phone exchange key; nothing when none is stored or it is no key
  // ("invalid peer exchange key").
  const std::optional<crypto::Secret<32>>& link_key() const { return link_key_; }
  // The phone's identity key when it is a point of the curve.
  const std::optional<crypto::Key32>& peer_identity() const { return peer_identity_; }

 private:
  crypto::Secret<32> identity_seed_;
  crypto::Secret<32> exchange_secret_;
  std::string route_id_;
  std::string peer_identity_text_;
  std::string peer_key_id_;
  std::optional<std::string> peer_exchange_text_;

  SigningKey signer_;
  crypto::X25519Key exchange_;
  std::string identity_text_;
  std::string key_id_;
  std::string exchange_text_;
  std::optional<crypto::Secret<32>> link_key_;
  std::optional<crypto::Key32> peer_identity_;
};

// Each route's keys, kept while they fit and built again when the device's or the desktop's
// keys change. Safe to share between tasks.
class RouteKeyCache {
 public:
  std::shared_ptr<const RouteKeys> keys_for(const IdentityMaterial& identity,
                                            const PersistedDevice& device);
  // Drops a route's keys (the route was forgotten).
  void forget(const std::string& route_id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const RouteKeys>> routes_;
};

}  // namespace tenvora_remote::protocol
