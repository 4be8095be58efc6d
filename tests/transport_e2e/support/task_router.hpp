#pragma once

#include "tenvora_remote_transport/route_worker.hpp"

namespace transport_e2e {

// Phone tasks handled as the application handles them: the router, whose jobs run their turns
// on the agent server's session socket with the route's core and timing.
void with_phone_tasks(tenvora_remote_transport::TransportOptions& options);

}  // namespace transport_e2e
