#pragma once

#include <boost/json/value.hpp>

namespace transport_e2e {

// The phone's line for its numbered event n ("phone n"). The first starts the task whose stream
// the desktop's events claim to be, so the phone's own checks of what a task may receive hold.
boost::json::value numbered_phone_event(int n);

}  // namespace transport_e2e
