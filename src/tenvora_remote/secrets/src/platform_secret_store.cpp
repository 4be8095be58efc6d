/*
 * Stores, finds and deletes secrets in the Secret Service through libsecret's blocking calls.
 * read, erase and storage_locked share one path: build the attributes, let search fill a Search
 * with the matching items and LookupFacts, then judge those facts. write goes straight to the
 * password store call under the same schema and attributes, which is what lets a later search find
 * the item. Small structs release the GLib errors, objects, tables and lists at scope end;
 * SecretValue references are dropped by hand.
 */
#include "tenvora_remote/secrets/platform_secret_store.hpp"

#include <libsecret/secret.h>

#include <vector>

#include "tenvora_remote/secrets/lookup_verdict.hpp"
#include "utf8_item.hpp"

namespace tenvora_remote {

namespace {

const SecretSchema* schema() {
  static const SecretSchema value = [] {
    // Zero-filled so that the attribute list ends at the first entry without a name.
    SecretSchema s{};
    s.name = "org.kalvereth.tenvora.remote";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &value;
}

// Frees the error of a failed call.
struct ErrorSlot {
  GError* error = nullptr;
  ~ErrorSlot() {
    if (error) g_error_free(error);
  }
  // False when no error is set, as g_error_matches accepts null; write relies on this by asking
  // before it looks at the result.
  bool locked() const { return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED); }
};

template <typename T>
struct Unref {
  T* object = nullptr;
  ~Unref() {
    if (object) g_object_unref(object);
  }
};

struct Attributes {
  GHashTable* table;
  // A copy would release the same table twice; the builders return in place and search borrows by
  // reference.
  ~Attributes() { g_hash_table_unref(table); }
};

Attributes of_account(std::string_view account) {
  // The views need not end in a null byte, which the C calls require; the built table holds its
  // own copies.
  const std::string service(kSecretService), name(account);
  return {secret_attributes_build(schema(), "service", service.c_str(), "account", name.c_str(),
                                  nullptr)};
}

Attributes of_every_item() {
  const std::string service(kSecretService);
  return {secret_attributes_build(schema(), "service", service.c_str(), nullptr)};
}

// The matching items and what they tell of the keychain's state.
struct Search {
  LookupFacts facts;
  GList* items = nullptr;
  Search() = default;
  Search(const Search&) = delete;
  Search& operator=(const Search&) = delete;
  ~Search() { g_list_free_full(items, g_object_unref); }

  // The pointers are borrowed from the list and valid only while this Search lives.
  std::vector<SecretItem*> open() const {
    std::vector<SecretItem*> out;
    for (GList* at = items; at; at = at->next) {
      auto* item = static_cast<SecretItem*>(at->data);
      if (!secret_item_get_locked(item)) out.push_back(item);
    }
    return out;
  }
};

// Whether the default collection is locked; no collection is not a locked one.
bool default_collection_locked(SecretService* service, LookupFacts& facts) {
  ErrorSlot slot;
  Unref<SecretCollection> collection{secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &slot.error)};
  if (slot.error) {
    facts.failed = true;
    return false;
  }
  return collection.object && secret_collection_get_locked(collection.object);
}

// Every item under `attributes`. With SECRET_SEARCH_UNLOCK the service may prompt; a dismissed
// prompt leaves the items locked and raises no error, which is why they are counted here.
void search(Search& out, const Attributes& attributes, SecretSearchFlags flags) {
  ErrorSlot slot;
  Unref<SecretService> service{
      secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &slot.error)};
  if (!service.object) {
    out.facts.failed = true;
    return;
  }
  // SECRET_SEARCH_ALL is added because without it the call returns only one match, and the counts
  // would miss the others.
  out.items = secret_service_search_sync(service.object, schema(), attributes.table,
                                         static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL),
                                         nullptr, &slot.error);
  if (slot.error) {
    out.facts.failed = true;
    out.facts.failed_as_locked = slot.locked();
    return;
  }
  for (GList* at = out.items; at; at = at->next) {
    if (secret_item_get_locked(static_cast<SecretItem*>(at->data)))
      ++out.facts.locked_items;
    else
      ++out.facts.open_items;
  }
  // An open item already settles the lookup. With none, a locked collection has to be told apart
  // from a truly missing item.
  if (out.facts.open_items == 0)
    out.facts.collection_locked = default_collection_locked(service.object, out.facts);
}

}  // namespace

tenvora::Result<std::optional<SecretText>> PlatformSecretStore::read(std::string_view account) {
  Search found;
  search(found, of_account(account),
         static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS));
  const LookupVerdict verdict = judge_lookup(found.facts);
  if (verdict == LookupVerdict::Absent) return std::optional<SecretText>();
  if (verdict != LookupVerdict::Present) return lookup_error(verdict);
  // Present rests on an open item counted in this same list, so front() has one to return.
  SecretValue* value = secret_item_get_secret(found.open().front());
  if (!value) return detail::unavailable();
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  // Copied with its length before the unref, since the bytes belong to value.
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
  if (slot.locked()) return storage_locked_error();
  if (!stored || slot.error) return detail::unavailable();
  return {};
}

tenvora::Result<void> PlatformSecretStore::erase(std::string_view account) {
  Search found;
  search(found, of_account(account), SECRET_SEARCH_UNLOCK);
  // A locked item is not deleted (the service says nothing about it), so it is not gone.
  if (found.facts.locked_items > 0) return storage_locked_error();
  const LookupVerdict verdict = judge_lookup(found.facts);
  if (verdict == LookupVerdict::Absent) return {};
  if (verdict != LookupVerdict::Present) return lookup_error(verdict);
  // The first failure ends the loop; items deleted before it stay deleted, and a repeat call has
  // only the rest to find.
  for (SecretItem* item : found.open()) {
    ErrorSlot slot;
    if (secret_item_delete_sync(item, nullptr, &slot.error)) continue;
    if (slot.locked()) return storage_locked_error();
    return detail::unavailable();
  }
  return {};
}

tenvora::Result<bool> PlatformSecretStore::storage_locked() {
  Search found;
  // Without SECRET_SEARCH_UNLOCK the service is not asked to prompt, so this can be called
  // repeatedly while waiting.
  search(found, of_every_item(), SECRET_SEARCH_NONE);
  if (found.facts.failed) return detail::unavailable();
  return still_locked(found.facts);
}

}  // namespace tenvora_remote
