/*
 * Chooses the speech model source: the library's default, which a test build can replace with a
 * URL, checksum and size read from the environment. The three values are checked before the source
 * is changed, so an override applies whole or not at all.
 */
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/dictation_commands.hpp"
#include "tenvora/test_build.hpp"

namespace tenvora_desktop {

#if TENVORA_TEST_BUILD()
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace
#endif

vyx_stt::ModelSource dictation_model_source() {
  auto source = vyx_stt::default_model_source();
#if TENVORA_TEST_BUILD()
  // Test builds may fetch a model from the development model host.
  const auto url = env("TENVORA_TEST_SPEECH_MODEL_URL");
  if (url.empty()) return source;
  const auto sha256 = env("TENVORA_TEST_SPEECH_MODEL_SHA256");
  const auto bytes = env("TENVORA_TEST_SPEECH_MODEL_BYTES");
  const bool digits = !bytes.empty() && bytes.find_first_not_of("0123456789") == std::string::npos;
  // The checksum is checked for length only. Nineteen digits at most keep std::stoull below from
  // throwing: 9999999999999999999 fits in 64 bits, but not every twenty-digit number does.
  if (sha256.size() != 64 || !digits || bytes.size() > 19) {
    std::fprintf(stderr,
                 "[vyx-stt] TENVORA_TEST_SPEECH_MODEL_SHA256 and _BYTES must accompany "
                 "TENVORA_TEST_SPEECH_MODEL_URL; using the published model\n");
    return source;
  }
  source.url = url;
  source.sha256 = sha256;
  source.size = std::stoull(bytes);
#endif
  return source;
}

}  // namespace tenvora_desktop
