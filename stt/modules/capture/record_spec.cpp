/*
 * Turns a source's sample spec into the one to record with, testing format, then rate, then the
 * whole spec, so that each failure gets its own message.
 */
#include "record_spec.hpp"

#include <string>

namespace vyx_stt {

tenvora::Result<pa_sample_spec> record_spec_for(const pa_sample_spec& source) {
  if (!pa_sample_format_valid(static_cast<unsigned>(source.format))) {
    const char* name = pa_sample_format_to_string(source.format);
    return tenvora::fail(std::string("Unsupported microphone sample format: ") +
                         (name ? name : "invalid"));
  }
  // The general check below also rejects a zero rate; testing it first gives this case its own
  // text.
  if (source.rate == 0)
    return tenvora::fail("Could not open the microphone: the default input reports 0 Hz.");
  if (!pa_sample_spec_valid(&source))
    return tenvora::fail("Could not open the microphone: the default input reports " +
                         std::to_string(source.channels) + " channels at " +
                         std::to_string(source.rate) + " Hz.");
  return pa_sample_spec{PA_SAMPLE_FLOAT32NE, source.rate, source.channels};
}

}  // namespace vyx_stt
