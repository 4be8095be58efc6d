#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <tenvora/broken_lock.hpp>

namespace vyx_stt {

// The mono samples of one recording at the device rate, shared by the audio callback (which
// appends), the level meter and the worker (which takes them at stop).
struct RecordBuffer {
  std::vector<float> samples;
  std::size_t cap = 0;        // further samples are dropped
  bool cap_reported = false;  // the one line about dropping was printed
};

using SharedRecordBuffer = std::shared_ptr<tenvora::BreakableLock<RecordBuffer>>;

}  // namespace vyx_stt
