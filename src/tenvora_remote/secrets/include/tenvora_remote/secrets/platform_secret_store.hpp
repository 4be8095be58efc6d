#pragma once

#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {

// The keychain stand-in: generic items of the Secret Service, found by the attributes
// "service" and "account". Holds nothing; every call goes to the service. Items left locked
// (an unlock prompt dismissed) answer "protected Remote storage is locked", never "no item".
class PlatformSecretStore : public ItemSecretStore {
 public:
  tenvora::Result<bool> storage_locked() override;

 protected:
  tenvora::Result<std::optional<SecretText>> read(std::string_view account) override;
  tenvora::Result<void> write(std::string_view account, std::string_view bytes) override;
  tenvora::Result<void> erase(std::string_view account) override;
};

}  // namespace tenvora_remote
