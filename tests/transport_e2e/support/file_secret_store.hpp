#pragma once

#include <filesystem>
#include <mutex>

#include "tenvora_remote/secrets/secret_store.hpp"

namespace transport_e2e {

// The keychain as a JSON file of account → item text, so that a desktop started again in another
// process finds the identity and capabilities the first one saved. Each change rewrites the whole
// file under a temporary name and renames it into place.
class FileSecretStore : public tenvora_remote::ItemSecretStore {
 public:
  explicit FileSecretStore(std::filesystem::path path) : path_(std::move(path)) {}

 protected:
  tenvora::Result<std::optional<tenvora_remote::SecretText>> read(
      std::string_view account) override;
  tenvora::Result<void> write(std::string_view account, std::string_view bytes) override;
  tenvora::Result<void> erase(std::string_view account) override;

 private:
  std::filesystem::path path_;
  std::mutex mutex_;
};

}  // namespace transport_e2e
