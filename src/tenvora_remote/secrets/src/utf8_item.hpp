#pragma once

#include <glib.h>

#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote::detail {

// What every store answers when the keychain cannot be used.
inline tenvora::Error unavailable() {
  return tenvora::fail("protected Remote storage is unavailable");
}

// An item's bytes become its text only when they are UTF-8.
inline tenvora::Result<std::optional<SecretText>> utf8_item(SecretText bytes) {
  if (!g_utf8_validate_len(bytes.str().data(), bytes.str().size(), nullptr))
    return tenvora::fail("protected Remote storage is invalid");
  return std::optional<SecretText>(std::move(bytes));
}

}  // namespace tenvora_remote::detail
