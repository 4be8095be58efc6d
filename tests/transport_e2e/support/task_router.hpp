#pragma once

#include "support/e2e_host.hpp"

namespace transport_e2e {

// Phone tasks handled as the application handles them: the router, its jobs' turns on the agent
// server's session socket, with the durations `options` holds by now.
void with_phone_tasks(tenvora_remote_transport::TransportOptions& options,
                      const std::shared_ptr<E2eHost::CoreSlot>& slot);

}  // namespace transport_e2e
