#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <tenvora/result.hpp>

#include "framework/updater/manifest.hpp"
#include "framework/updater/minisign.hpp"
#include "framework/updater/semver.hpp"

namespace fw::updater {

struct UpdaterSettings {
  std::string endpoint;         // https URL of the release manifest
  std::string pubkey;           // Base64 of the minisign public-key file
  std::string target;           // platform key in the manifest
  std::string current_version;  // the running application's version
  std::chrono::milliseconds idle_limit{30000};
};

class Updater {
 public:
  static tenvora::Result<Updater> make(UpdaterSettings settings);

  // The newest release when it is newer than the running version; nothing otherwise.
  boost::asio::awaitable<tenvora::Result<std::optional<Release>>> check() const;
  // The release's archive, complete and verified against its signature, whose trusted comment
  // must name the release's version and this platform (release_comment.hpp).
  boost::asio::awaitable<tenvora::Result<std::vector<std::uint8_t>>> download(
      const Release& release) const;

 private:
  Updater(UpdaterSettings settings, MinisignPublicKey key, SemVer current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  SemVer current_;
};

}  // namespace fw::updater
