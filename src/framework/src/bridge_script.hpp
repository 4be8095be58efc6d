#pragma once

#include <string>

namespace fw::detail {

// The page global `hostBridge`, bound to one document by its key: the script runs only in the
// top frame, so embedded frames cannot learn the key and their messages are refused.
std::string bridge_script(const std::string& key);

// A fresh key: 128 random bits in hexadecimal.
std::string new_bridge_key();

inline constexpr const char* kMessageHandler = "hostBridge";
inline constexpr const char* kEventListen = "plugin:event|listen";
inline constexpr const char* kEventUnlisten = "plugin:event|unlisten";

}  // namespace fw::detail
