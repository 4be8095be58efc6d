#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tenvora/result.hpp"

// A conversation's messages reply read without building the whole history.
namespace tenvora_remote_transport {

// The messages reply as {"messages": [...]} with only the `window` messages before `end` (none:
// the last ones) built; every other message is a null in its place, so the count and the
// positions stay those of the whole history. A reply whose top value or "messages" is of another
// shape comes back without "messages"; one that is not strict JSON is refused with
// "invalid local sidecar response".
tenvora::Result<boost::json::value> message_window(std::string_view body,
                                                   std::optional<std::uint64_t> end,
                                                   std::size_t window);

}  // namespace tenvora_remote_transport
