#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "tenvora/result.hpp"
#include "tenvora_remote/base64url.hpp"

namespace tenvora_remote {

// Checks of the relay's JSON replies used by pairing and revocation.
tenvora::Result<void> require_exact_keys(const boost::json::value& value,
                                         std::initializer_list<std::string_view> keys);
tenvora::Result<void> require_exact_map_keys(const boost::json::object& object,
                                             std::initializer_list<std::string_view> keys);

namespace detail {
const boost::json::string* string_at(const boost::json::object* object, std::string_view key);
}

// Overwrites a secret string member of a parsed reply once it has been copied.
void wipe_member(const boost::json::object& object, std::string_view key);

// The text under the key when it is canonical base64url of N bytes, else "invalid Relay <key>".
template <std::size_t N>
tenvora::Result<std::string> required_b64_map(const boost::json::object& object,
                                              std::string_view key) {
  static_assert(N == 16 || N == 32);
  const boost::json::string* text = detail::string_at(&object, key);
  if (text == nullptr || !validate_b64<N>(std::string_view(*text))) {
    return tenvora::fail("invalid Relay " + std::string(key));
  }
  return std::string(*text);
}

template <std::size_t N>
tenvora::Result<std::string> required_b64(const boost::json::value& value, std::string_view key) {
  static_assert(N == 16 || N == 32);
  const boost::json::string* text = detail::string_at(value.if_object(), key);
  if (text == nullptr || !validate_b64<N>(std::string_view(*text))) {
    return tenvora::fail("invalid Relay " + std::string(key));
  }
  return std::string(*text);
}

}  // namespace tenvora_remote
