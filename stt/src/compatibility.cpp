/*
 * Decides whether voice input can run on this computer and describes the computer in one line.
 * voice_input_compatibility gathers the os-release text, the machine name and the processor's
 * abilities, then passes them to compatibility_of, which works only from its arguments. The
 * processor alone decides support; the os-release text affects just the summary.
 */
#include "vyx_stt/compatibility.hpp"

#include <sys/utsname.h>

#include <map>
#include <sstream>
#include <tenvora/text_file.hpp>

namespace vyx_stt {

namespace {

// One os-release value: quotes removed, backslash escapes inside double quotes undone.
std::string unquote(std::string_view value) {
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one. Backslashes inside single quotes stay as they are.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
    return std::string(value.substr(1, value.size() - 2));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and keeps what follows, so a\"b becomes a"b. A backslash in last place
      // has nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out += value[i];
    }
    return out;
  }
  return std::string(value);
}

std::map<std::string, std::string, std::less<>> os_release_fields(std::string_view text) {
  std::map<std::string, std::string, std::less<>> fields;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string::npos) continue;
    // Splits at the first equals sign, so later ones stay in the value; a repeated key keeps its
    // last value.
    fields[line.substr(0, eq)] = unquote(std::string_view(line).substr(eq + 1));
  }
  return fields;
}

// A missing key and an empty value both come back empty, so callers treat them alike.
std::string field(const std::map<std::string, std::string, std::less<>>& fields,
                  std::string_view key) {
  const auto it = fields.find(key);
  return it == fields.end() ? std::string() : it->second;
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  return tenvora::read_file(path);
}

}  // namespace

// Prefers PRETTY_NAME, then joins what else is there: NAME=Example with VERSION_ID=12 gives
// "Example 12", and either one alone stands by itself.
std::string os_release_summary(std::optional<std::string_view> os_release) {
  if (!os_release) return "unknown version";
  const auto fields = os_release_fields(*os_release);
  if (auto pretty = field(fields, "PRETTY_NAME"); !pretty.empty()) return pretty;
  auto name = field(fields, "NAME");
  const auto version = field(fields, "VERSION_ID");
  if (name.empty()) return version.empty() ? "unknown version" : version;
  return version.empty() ? name : name + " " + version;
}

std::string processor_name(std::string_view machine) {
  if (machine == "x86_64") return "x86-64";
  if (machine == "aarch64" || machine == "arm64") return "ARM64";
  return std::string(machine);
}

bool processor_runs_speech_build() {
#if defined(__x86_64__)
  // The baseline third_party/speech compiles ggml for.
  __builtin_cpu_init();
  // One missing instruction set is enough to refuse.
  return __builtin_cpu_supports("sse4.2") && __builtin_cpu_supports("avx") &&
         __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("f16c") && __builtin_cpu_supports("bmi2");
#elif defined(__aarch64__)
  return true;  // the build targets the plain ARMv8-A baseline every ARM64 processor has
#else
  return false;
#endif
}

VoiceInputCompatibility compatibility_of(std::optional<std::string_view> os_release,
                                         std::string_view machine, bool runs_speech_build) {
  const auto processor = processor_name(machine);
  // Compares the names processor_name returns, so a spelling changed there must change here too.
  const bool known = processor == "x86-64" || processor == "ARM64";
  const bool supported = known && runs_speech_build;
  VoiceInputCompatibility out;
  out.device_summary = os_release_summary(os_release) + " \u00b7 " + processor;
  out.supported = supported;
  if (!supported) out.compatibility_reason = std::string(kUnsupportedReason);
  return out;
}

VoiceInputCompatibility voice_input_compatibility(const std::filesystem::path& os_release) {
  const auto text = read_file(os_release);
  struct utsname names {};
  // If uname fails the machine name is empty, which matches no known processor and so counts as
  // unsupported.
  const std::string machine = ::uname(&names) == 0 ? names.machine : "";
  // The view points into text, which has to outlive the call below.
  const std::optional<std::string_view> view =
      text ? std::optional<std::string_view>(*text) : std::nullopt;
  return compatibility_of(view, machine, processor_runs_speech_build());
}

}  // namespace vyx_stt
