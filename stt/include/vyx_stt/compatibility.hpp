#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vyx_stt/status.hpp"

namespace vyx_stt {

inline constexpr std::string_view kUnsupportedReason =
    "Voice Input is not supported on this device.";

// The system's name from the text of an os-release file: PRETTY_NAME, else NAME and VERSION_ID,
// else "unknown version".
std::string os_release_summary(std::optional<std::string_view> os_release);

// "x86-64", "ARM64", or the kernel's name for another processor.
std::string processor_name(std::string_view machine);

// Whether this processor has the instruction set the bundled speech build was compiled for.
bool processor_runs_speech_build();

// Built from the parts, for tests; the summary is the system, " · " and the processor.
VoiceInputCompatibility compatibility_of(std::optional<std::string_view> os_release,
                                         std::string_view machine, bool runs_speech_build);

// Reads the os-release file on every call; runs no child process.
VoiceInputCompatibility voice_input_compatibility(
    const std::filesystem::path& os_release = "/etc/os-release");

}  // namespace vyx_stt
