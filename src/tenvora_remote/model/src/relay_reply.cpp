/*
 * Looks up string members of parsed relay replies, wipes them in place and checks that an object
 * has exactly the expected keys.
 */
#include "tenvora_remote/relay_reply.hpp"

#include <openssl/crypto.h>

namespace tenvora_remote {

namespace detail {
const boost::json::string* string_at(const boost::json::object* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  auto it = object->find(key);
  if (it == object->end()) return nullptr;
  // A missing key and a value of another type both give null, so callers need one test.
  return it->value().if_string();
}
}  // namespace detail

void wipe_member(const boost::json::object& object, std::string_view key) {
  if (const boost::json::string* text = detail::string_at(&object, key))
    OPENSSL_cleanse(const_cast<char*>(text->data()), text->size());
}

tenvora::Result<void> require_exact_map_keys(const boost::json::object& object,
                                             std::initializer_list<std::string_view> keys) {
  // Equal counts plus every key present rule out extra fields, provided the list has no repeats:
  // {"a", "a"} would accept an object with "a" and "b".
  if (object.size() != keys.size()) return tenvora::fail("unexpected Relay response fields");
  for (std::string_view key : keys) {
    if (!object.contains(key)) return tenvora::fail("unexpected Relay response fields");
  }
  return {};
}

tenvora::Result<void> require_exact_keys(const boost::json::value& value,
                                         std::initializer_list<std::string_view> keys) {
  const boost::json::object* object = value.if_object();
  if (object == nullptr) return tenvora::fail("invalid Relay response");
  return require_exact_map_keys(*object, keys);
}

}  // namespace tenvora_remote
