#pragma once

#include "check.hpp"

namespace fuzz {

// Every text the relay-frame decoder may fail with.
const ErrorCatalog& relay_frame_errors();
// Every text the event decoder (reading and validation) may fail with.
const ErrorCatalog& event_errors();
// Every text opening an envelope may fail with: its own, the frame checks' and the event's.
const ErrorCatalog& envelope_errors();

}  // namespace fuzz
