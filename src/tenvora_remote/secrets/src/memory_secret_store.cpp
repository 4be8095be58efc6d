/*
 * Keeps items in a map and answers read, write and erase like a keychain that can be locked or
 * made to fail. The mutex guards the map in each method; put_raw, raw and size skip the switches,
 * so a test can prepare or inspect items while the store is locked.
 */
#include "tenvora_remote/secrets/memory_secret_store.hpp"

#include "utf8_item.hpp"

namespace tenvora_remote {

void MemorySecretStore::put_raw(const std::string& account, const std::string& bytes) {
  std::lock_guard lock(mutex_);
  items_[account] = bytes;
}

std::optional<std::string> MemorySecretStore::raw(const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find(account);
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

std::size_t MemorySecretStore::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

tenvora::Result<std::optional<SecretText>> MemorySecretStore::read(std::string_view account) {
  std::lock_guard lock(mutex_);
  // Tested before the failure switch, so a store that is both locked and failing reports locked.
  if (locked) return storage_locked_error();
  if (fail_reads) return detail::unavailable();
  auto it = items_.find(account);
  if (it == items_.end()) return std::optional<SecretText>();
  return detail::utf8_item(SecretText(it->second));
}

tenvora::Result<void> MemorySecretStore::write(std::string_view account, std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (locked) return storage_locked_error();
  if (fail_writes) return detail::unavailable();
  items_[std::string(account)] = std::string(bytes);
  return {};
}

tenvora::Result<void> MemorySecretStore::erase(std::string_view account) {
  std::lock_guard lock(mutex_);
  if (locked) return storage_locked_error();
  if (fail_erases) return detail::unavailable();
  // Erasing an absent account succeeds, as delete_capability promises.
  if (auto it = items_.find(account); it != items_.end()) items_.erase(it);
  return {};
}

}  // namespace tenvora_remote
