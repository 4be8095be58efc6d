/*
 * Writes and checks the text that binds an update signature to one version and one platform.
 * release_comment produces tab-separated `key:value` fields, such as "version:1.2.0", and
 * check_release_comment reads them back and compares both with what the caller expects. The check
 * means something only for a comment whose signature has already been verified.
 */
#include "framework/updater/release_comment.hpp"

#include <optional>

namespace fw::updater {

namespace {

constexpr std::string_view kVersion = "version";
constexpr std::string_view kPlatform = "platform";

// The views point into the comment that was read, so it must outlive them.
struct Named {
  std::optional<std::string_view> version, platform;
  bool repeated = false;
};

Named read_fields(std::string_view comment) {
  Named named;
  for (;;) {
    const auto tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    // The first colon ends the key, so a value may itself contain colons. Fields without a colon
    // or with another key are skipped.
    const auto colon = field.find(':');
    if (colon != std::string_view::npos) {
      const auto key = field.substr(0, colon);
      auto* slot = key == kVersion ? &named.version : key == kPlatform ? &named.platform : nullptr;
      if (slot) {
        // Stays set once a key appears twice, so that a comment naming two versions is refused
        // rather than settled by order.
        named.repeated = named.repeated || slot->has_value();
        *slot = field.substr(colon + 1);
      }
    }
    if (tab == std::string_view::npos) return named;
    comment.remove_prefix(tab + 1);
  }
}

}  // namespace

std::string release_comment(std::string_view version, std::string_view platform) {
  return std::string(kVersion) + ":" + std::string(version) + "\t" + std::string(kPlatform) + ":" +
         std::string(platform);
}

tenvora::Result<void> check_release_comment(std::string_view trusted_comment,
                                            std::string_view version, std::string_view platform) {
  const Named named = read_fields(trusted_comment);
  if (!named.version || !named.platform || named.repeated)
    return tenvora::fail(tenvora::ErrorKind::Unauthentic,
                         "the update signature does not name the release's version and platform");
  // Compared as text, not by version order: "1.2.0" and "1.2.0+1" do not match.
  if (*named.version != version)
    return tenvora::fail(tenvora::ErrorKind::Unauthentic, "the update signature is for version " +
                                                              std::string(*named.version) +
                                                              ", not " + std::string(version));
  if (*named.platform != platform)
    return tenvora::fail(tenvora::ErrorKind::Unauthentic, "the update signature is for platform " +
                                                              std::string(*named.platform) +
                                                              ", not " + std::string(platform));
  return {};
}

}  // namespace fw::updater
