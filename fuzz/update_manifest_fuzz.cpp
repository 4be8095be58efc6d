// The update host's release manifest, as the check reads it, and the signature file it names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"
#include "support/check.hpp"

namespace {

using namespace fw::updater;

// An error passes in one of two forms: a listed prefix, after which the text may go on freely, or
// a field message that must match to its last character.
bool known_manifest_error(std::string_view text) {
  static const std::string_view kPrefixes[] = {
      "the updater response is not a JSON object", "the updater response has an invalid version: ",
      "the updater response has an invalid `pub_date`: ",
      "the `platforms` field of the updater response is not an object", "the platform `"};
  for (std::string_view prefix : kPrefixes) {
    if (text.starts_with(prefix)) return true;
  }
  // For the key "url" this accepts "the `url` field of the updater response is not text" and the
  // "was not set" form, and nothing longer.
  for (std::string_view key : {"version", "notes", "pub_date", "url", "signature"}) {
    const std::string field = "the `" + std::string(key) + "` field ";
    if (text == field + "of the updater response is not text" ||
        text == field + "was not set on the updater response")
      return true;
  }
  return false;
}

// Reduces a comparison to -1, 0 or 1, since only its direction matters here: 5 gives 1 - 0 = 1 and
// -3 gives 0 - 1 = -1.
int sign(int value) {
  return (value > 0) - (value < 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto release = read_manifest(body, host_target());
  // A refused manifest is a valid outcome, so the run ends here once the text is a known one.
  if (!release) {
    FUZZ_CHECK(known_manifest_error(release.error()), release.error());
    return 0;
  }
  // The check compares the version with the running one and counts on it parsing.
  auto version = parse_semver(release->version);
  FUZZ_CHECK(version.ok(), release->version);
  static const SemVer running = parse_semver(TENVORA_FUZZ_APP_VERSION).value();
  FUZZ_CHECK(compare(*version, *version) == 0, release->version);
  // Swapping the operands must flip the sign, and equal versions must give 0 both ways.
  FUZZ_CHECK(sign(compare(*version, running)) == -sign(compare(running, *version)),
             release->version);
  // The download reads the signature before it fetches anything.
  auto signature = read_signature(release->signature);
  if (!signature) {
    FUZZ_CHECK(signature.error() == "the update signature is not a minisign signature" ||
                   signature.error() == "the update signature uses an unknown algorithm",
               signature.error());
  }
  return 0;
}
