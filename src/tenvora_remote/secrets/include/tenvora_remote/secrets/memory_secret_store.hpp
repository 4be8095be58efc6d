#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {

// Protected storage in memory, for tests: items by account, and switches that make the
// primitives fail as the keychain would.
class MemorySecretStore : public ItemSecretStore {
 public:
  bool fail_reads = false;
  bool fail_writes = false;
  bool fail_erases = false;
  // Every primitive answers as a locked keychain does, until it is unlocked.
  std::atomic<bool> locked{false};

  void put_raw(const std::string& account, const std::string& bytes);
  std::optional<std::string> raw(const std::string& account) const;
  std::size_t size() const;

  tenvora::Result<bool> storage_locked() override { return locked.load(); }

 protected:
  tenvora::Result<std::optional<SecretText>> read(std::string_view account) override;
  tenvora::Result<void> write(std::string_view account, std::string_view bytes) override;
  tenvora::Result<void> erase(std::string_view account) override;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> items_;
};

}  // namespace tenvora_remote
