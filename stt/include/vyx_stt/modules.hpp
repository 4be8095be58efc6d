#pragma once

#include <tenvora/result.hpp>

#include "vyx_stt/capture_module.hpp"
#include "vyx_stt/speech_module.hpp"

namespace vyx_stt {

// The engine's two modules, each loaded the first time it is needed and kept until the process
// ends; a failed load is tried again next time. The error is the loader's own text. They are
// found through the executable's run path (the shell's: its own folder). The speech module's
// BLAS starts no thread as it loads (unless OPENBLAS_NUM_THREADS asks for some); recognition
// raises it to the count it uses.
tenvora::Result<const CaptureModule*> capture_module();
tenvora::Result<const SpeechModule*> speech_module();

}  // namespace vyx_stt
