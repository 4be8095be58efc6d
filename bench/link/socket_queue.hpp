#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace link_bench {

// The bytes this process's established TCP connections to 127.0.0.1:`port` hold in their send
// queues, not yet taken by the other end (`ss`); nothing when `ss` cannot tell.
std::optional<std::size_t> unsent_bytes_to(std::uint16_t port);

}  // namespace link_bench
