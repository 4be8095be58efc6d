#include "framework/updater/updater.hpp"

#include "framework/net/https_url.hpp"
#include "framework/updater/https_get.hpp"
#include "framework/updater/release_comment.hpp"

namespace fw::updater {

namespace net = boost::asio;

namespace {

// Bounds on what a release host can make the application hold in memory.
constexpr std::size_t kManifestLimit = 1024 * 1024;
constexpr std::size_t kArchiveLimit = 512 * 1024 * 1024;

}  // namespace

tenvora::Result<Updater> Updater::make(UpdaterSettings settings) {
  if (!fw::net::parse_https_url(settings.endpoint))
    return tenvora::fail("the updater endpoint is not an https URL: " + settings.endpoint);
  auto key = read_public_key(settings.pubkey);
  if (!key) return std::move(key).take_error();
  auto current = parse_semver(settings.current_version);
  if (!current) return std::move(current).take_error();
  return Updater(std::move(settings), *key, std::move(*current));
}

net::awaitable<tenvora::Result<std::optional<Release>>> Updater::check() const {
  auto request = https_request("GET", settings_.endpoint, "application/json", "",
                               settings_.idle_limit, kManifestLimit);
  auto response = co_await std::move(request);
  if (!response) co_return std::move(response).take_error();
  if (response->status == 204) co_return std::optional<Release>();
  if (response->status < 200 || response->status > 299)
    co_return tenvora::fail("Update check failed with status: " + std::to_string(response->status));
  auto release = read_manifest(response->text(), settings_.target);
  if (!release) co_return std::move(release).take_error();
  // read_manifest has already refused versions that do not parse.
  if (compare(parse_semver(release->version).value(), current_) <= 0)
    co_return std::optional<Release>();
  co_return std::optional<Release>(std::move(*release));
}

net::awaitable<tenvora::Result<std::vector<std::uint8_t>>> Updater::download(
    const Release& release) const {
  // The signature is read before the transfer: a release that cannot verify is not fetched, nor
  // one whose signature stands for another release. The comment is trusted only once `verify`
  // has passed, but refusing on it earlier is always safe.
  auto signature = read_signature(release.signature);
  if (!signature) co_return std::move(signature).take_error();
  if (auto named =
          check_release_comment(signature->trusted_comment, release.version, settings_.target);
      !named)
    co_return std::move(named).take_error();
  auto request = https_request("GET", release.url, "application/octet-stream", "",
                               settings_.idle_limit, kArchiveLimit);
  auto response = co_await std::move(request);
  if (!response) co_return std::move(response).take_error();
  if (response->status < 200 || response->status > 299)
    co_return tenvora::fail("Download request failed with status: " +
                            std::to_string(response->status));
  std::vector<std::uint8_t> bytes = std::move(response->body);
  if (auto verified = verify(key_, *signature, bytes); !verified)
    co_return std::move(verified).take_error();
  co_return bytes;
}

}  // namespace fw::updater
