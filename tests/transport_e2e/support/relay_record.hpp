#pragma once

#include <cstdint>
#include <vector>

#include "support/test_app.hpp"

namespace transport_e2e {

// The development relay's port on 127.0.0.1, as its origin names it.
std::uint16_t relay_port();

// When the relay accepted each of the desktop's connections (upgrades of /v1/connect answered
// 101), oldest first, in Unix milliseconds of the relay's clock.
std::vector<std::int64_t> accepted_desktop_connections(remote_test::TestApp& app);

}  // namespace transport_e2e
