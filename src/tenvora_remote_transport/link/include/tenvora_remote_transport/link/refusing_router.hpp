#pragma once

#include "tenvora/result.hpp"
#include "tenvora_remote_transport/link/route_context.hpp"

// Refusals: the event is counted and acknowledged, never handled.
namespace tenvora_remote_transport {

// The refusal of an event this desktop never takes: "Remote event is not accepted by desktop".
tenvora::Error not_accepted();

// A router that refuses every event, for a link that carries no phone work (tests of the link
// alone): the phone is told nothing happens, and the link keeps moving.
Router refusing_router();

}  // namespace tenvora_remote_transport
