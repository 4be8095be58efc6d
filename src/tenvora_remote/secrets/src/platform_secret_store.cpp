#include "tenvora_remote/secrets/platform_secret_store.hpp"

#include <libsecret/secret.h>

#include "utf8_item.hpp"

namespace tenvora_remote {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    SecretSchema s{};
    s.name = "org.kalvereth.tenvora.remote";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// Frees the error of a failed call; every failure has the same text.
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) g_error_free(error);
  }
};

}  // namespace

tenvora::Result<std::optional<SecretText>> PlatformSecretStore::read(std::string_view account) {
  const std::string service(kSecretService), name(account);
  ErrorSlot slot;
  SecretValue* value = secret_password_lookup_binary_sync(
      schema(), nullptr, &slot.error, "service", service.c_str(), "account", name.c_str(), nullptr);
  if (slot.error) return detail::unavailable();
  if (!value) return std::optional<SecretText>();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  SecretText text(std::string(bytes, length));
  secret_value_unref(value);
  return detail::utf8_item(std::move(text));
}

tenvora::Result<void> PlatformSecretStore::write(std::string_view account, std::string_view bytes) {
  const std::string service(kSecretService), name(account);
  SecretValue* value =
      secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  ErrorSlot slot;
  // The Secret Service needs a label; the account name says what the item is.
  const gboolean stored = secret_password_store_binary_sync(
      schema(), SECRET_COLLECTION_DEFAULT, name.c_str(), value, nullptr, &slot.error, "service",
      service.c_str(), "account", name.c_str(), nullptr);
  secret_value_unref(value);
  if (!stored || slot.error) return detail::unavailable();
  return {};
}

tenvora::Result<void> PlatformSecretStore::erase(std::string_view account) {
  const std::string service(kSecretService), name(account);
  ErrorSlot slot;
  secret_password_clear_sync(schema(), nullptr, &slot.error, "service", service.c_str(), "account",
                             name.c_str(), nullptr);
  if (slot.error) return detail::unavailable();
  return {};
}

}  // namespace tenvora_remote
