#pragma once

#include <tenvora/result.hpp>

#include "vyx_stt/capture_module.hpp"
#include "vyx_stt/speech_module.hpp"

namespace vyx_stt {

// The engine's two modules, each loaded the first time it is needed and kept until the process
// ends; a failed load is tried again next time. The error is the loader's own text. They are
// found through the executable's run path (the shell's: its own folder).
tenvora::Result<const CaptureModule*> capture_module();
tenvora::Result<const SpeechModule*> speech_module();

// Sets OPENBLAS_NUM_THREADS to 1 unless it is set: the speech module's BLAS then starts no thread
// of its own when it loads, and recognition raises the count to what it uses. The speech module's
// loader calls it; a program calls it first thing, while it has one thread, so that the
// environment is never changed while other threads may read it.
void limit_blas_threads_at_load();

}  // namespace vyx_stt
