#pragma once

#include <pulse/sample.h>

#include <tenvora/result.hpp>

namespace vyx_stt {

// What the record stream asks of the server for a source: 32-bit floats at the source's own rate
// and channel count, which the server converts from whatever the source holds. The error is the
// text for a source it cannot convert.
tenvora::Result<pa_sample_spec> record_spec_for(const pa_sample_spec& source);

}  // namespace vyx_stt
