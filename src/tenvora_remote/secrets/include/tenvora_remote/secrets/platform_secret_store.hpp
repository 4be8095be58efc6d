#pragma once

#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {

// The keychain stand-in: generic items of the Secret Service, found by the attributes
// "service" and "account". Holds nothing; every call goes to the service.
class PlatformSecretStore : public ItemSecretStore {
 protected:
  tenvora::Result<std::optional<SecretText>> read(std::string_view account) override;
  tenvora::Result<void> write(std::string_view account, std::string_view bytes) override;
  tenvora::Result<void> erase(std::string_view account) override;
};

}  // namespace tenvora_remote
