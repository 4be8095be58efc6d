#pragma once

#include <functional>
#include <vector>

#include <vyx_stt/model_source.hpp>
#include <vyx_stt/status.hpp>

#include "desktop/commands.hpp"

namespace tenvora_desktop {

// Whether this computer can run voice input; read afresh for every status.
using CompatibilityCheck = std::function<vyx_stt::VoiceInputCompatibility()>;

// The ten commands the dictation engine serves. The engine is the registered
// std::shared_ptr<vyx_stt::Dictation>; long work runs on the blocking pool.
std::vector<CommandSpec> dictation_commands(CompatibilityCheck check);
std::vector<CommandSpec> dictation_commands();

// Where the speech model comes from: the compiled constants; test builds also honour
// TENVORA_TEST_SPEECH_MODEL_URL, _SHA256 and _BYTES.
vyx_stt::ModelSource dictation_model_source();

}  // namespace tenvora_desktop
