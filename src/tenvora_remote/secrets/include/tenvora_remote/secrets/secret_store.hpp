#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/secrets/secret_text.hpp"

namespace tenvora_remote {

// One route's relay capability token; wiped when it goes away.
struct CapabilitySecret {
  SecretText token;
};

inline constexpr std::string_view kSecretService = "org.kalvereth.tenvora.remote.v2";
inline constexpr std::string_view kIdentityAccount = "desktop-identity-v1";
inline constexpr std::string_view kCapabilityAccountPrefix = "capability-v1-";

// A locked keychain is not an empty one: this error (kind Locked) says the item may be there.
inline constexpr const char* kStorageLocked = "protected Remote storage is locked";
inline tenvora::Error storage_locked_error() {
  return tenvora::fail(tenvora::ErrorKind::Locked, kStorageLocked);
}

std::string capability_account(std::string_view route_id);

// Protected storage of the desktop identity and of one capability per route.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual tenvora::Result<std::optional<IdentityMaterial>> load_identity() = 0;
  virtual tenvora::Result<void> save_identity(const IdentityMaterial& identity) = 0;
  virtual tenvora::Result<std::optional<CapabilitySecret>> load_capability(
      std::string_view route_id) = 0;
  virtual tenvora::Result<void> save_capability(std::string_view route_id,
                                                const CapabilitySecret& capability) = 0;
  // A capability that is not there counts as deleted.
  virtual tenvora::Result<void> delete_capability(std::string_view route_id) = 0;
  // Whether the items are locked now, asked without any unlock prompt: a start-up refused by
  // a locked keychain is tried again once this says false.
  virtual tenvora::Result<bool> storage_locked() { return false; }
};

// The item texts and their checks, over three primitives of a store of named texts.
class ItemSecretStore : public SecretStore {
 public:
  tenvora::Result<std::optional<IdentityMaterial>> load_identity() override;
  tenvora::Result<void> save_identity(const IdentityMaterial& identity) override;
  tenvora::Result<std::optional<CapabilitySecret>> load_capability(
      std::string_view route_id) override;
  tenvora::Result<void> save_capability(std::string_view route_id,
                                        const CapabilitySecret& capability) override;
  tenvora::Result<void> delete_capability(std::string_view route_id) override;

 protected:
  // The item's UTF-8 text, nothing when there is no item, or an error text.
  virtual tenvora::Result<std::optional<SecretText>> read(std::string_view account) = 0;
  virtual tenvora::Result<void> write(std::string_view account, std::string_view bytes) = 0;
  virtual tenvora::Result<void> erase(std::string_view account) = 0;
};

// The item texts, exposed for tests of their exact form.
SecretText encode_identity_secret(const IdentityMaterial& identity);
tenvora::Result<IdentityMaterial> decode_identity_secret(std::string_view text);
tenvora::Result<SecretText> encode_capability_secret(std::string_view token);
tenvora::Result<CapabilitySecret> decode_capability_secret(std::string_view text);

}  // namespace tenvora_remote
