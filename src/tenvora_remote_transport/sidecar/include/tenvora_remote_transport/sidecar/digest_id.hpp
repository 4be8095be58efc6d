#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tenvora_remote_transport {

// base64url (no padding) of the first 16 bytes of the SHA-256 of the parts joined by single
// line feeds: the shape of every id this side derives (22 characters).
std::string digest_id(std::initializer_list<std::string_view> parts);

}  // namespace tenvora_remote_transport
