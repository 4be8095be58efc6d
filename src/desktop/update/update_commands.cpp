/*
 * Provides the page's update commands: check, download, install, and drop a held download. The
 * first three make an updater and ask for the release on offer each time, so a download is matched
 * to the current offer by version. PendingUpdate carries the downloaded bytes from one command to
 * the next, and its mutex guards them. A successful install asks for a restart and then leaves its
 * call waiting.
 */
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json/object.hpp>
#include <framework/async/blocking.hpp>

#include "desktop/update.hpp"

namespace tenvora_desktop {

namespace {

namespace net = boost::asio;
using fw::updater::Release;
using fw::updater::Updater;
using JsonResult = tenvora::Result<fw::Json>;

constexpr const char* kNoUpdate = "no update available";

// After a restart was asked for the call is never answered; the process ends around it.
net::awaitable<void> wait_for_exit() {
  // The timer's expiry is the latest time there is. as_tuple hands back a cancelled wait as a
  // value instead of throwing.
  net::steady_timer never(co_await net::this_coro::executor, net::steady_timer::time_point::max());
  co_await never.async_wait(net::as_tuple(net::use_awaitable));
}

struct Checked {
  Updater updater;
  // Empty when the check succeeded but found nothing to offer.
  std::optional<Release> release;
};

// Every command makes a fresh updater and runs a fresh check.
net::awaitable<tenvora::Result<Checked>> make_and_check(const UpdateHooks& hooks, fw::App& app) {
  auto updater = hooks.make_updater(app);
  if (!updater) co_return std::move(updater).take_error();
  auto release = co_await updater->check();
  if (!release) co_return std::move(release).take_error();
  co_return Checked{std::move(*updater), std::move(*release)};
}

// The hooks are a copy held in the coroutine's frame; the inputs are a reference and must outlive
// the call.
net::awaitable<JsonResult> check_for_update(UpdateHooks hooks, const CommandInputs& in) {
  auto checked = co_await make_and_check(hooks, in.app());
  if (!checked) co_return std::move(checked).take_error();
  // No update is a normal answer here, null, whereas download and install fail with kNoUpdate.
  if (!checked->release) co_return fw::Json(nullptr);
  boost::json::object info;
  info["version"] = checked->release->version;
  info["notes"] = checked->release->notes.value_or("");
  co_return fw::Json(std::move(info));
}

// Downloading and installing both act on the held download and on a release still on offer.
struct Offer {
  std::shared_ptr<PendingUpdate> pending;
  Updater updater;
  Release release;
};

net::awaitable<tenvora::Result<Offer>> offered_update(const UpdateHooks& hooks,
                                                      const CommandInputs& in) {
  auto pending = in.state<PendingUpdate>();
  if (!pending) co_return std::move(pending).take_error();
  auto checked = co_await make_and_check(hooks, in.app());
  if (!checked) co_return std::move(checked).take_error();
  if (!checked->release) co_return tenvora::fail(kNoUpdate);
  co_return Offer{std::move(*pending), std::move(checked->updater), std::move(*checked->release)};
}

net::awaitable<JsonResult> download_update(UpdateHooks hooks, const CommandInputs& in) {
  auto offer = co_await offered_update(hooks, in);
  if (!offer) co_return std::move(offer).take_error();
  auto& pending = offer->pending;
  const Release& release = offer->release;
  {
    // The lock ends with this block, so the mutex is not held while the download is suspended.
    std::lock_guard lock(pending->mutex);
    // Already held: with 1.3.0 in hand and 1.3.0 on offer, nothing is fetched again.
    if (pending->held && pending->held->first == release.version) co_return fw::Json(nullptr);
  }
  auto bytes = co_await offer->updater.download(release);
  if (!bytes) co_return std::move(bytes).take_error();
  std::lock_guard lock(pending->mutex);
  // Replaces a held download of another version; if two downloads overlap, the last to finish
  // stays.
  pending->held.emplace(release.version, std::move(*bytes));
  co_return fw::Json(nullptr);
}

net::awaitable<JsonResult> install_update(UpdateHooks hooks, const CommandInputs& in) {
  auto offer = co_await offered_update(hooks, in);
  if (!offer) co_return std::move(offer).take_error();
  auto& pending = offer->pending;
  const Release& release = offer->release;
  std::optional<std::pair<std::string, std::vector<std::uint8_t>>> taken;
  {
    std::lock_guard lock(pending->mutex);
    // Taken out under the lock, so two installs cannot use the same bytes. After a failed install
    // nothing is held, and the next try downloads again.
    taken = std::exchange(pending->held, std::nullopt);
  }
  std::vector<std::uint8_t> bytes;
  if (taken && taken->first == release.version) {
    bytes = std::move(taken->second);
  } else {
    // Holding 1.2.0 while 1.3.0 is on offer ends here: the old bytes are freed before the new ones
    // are fetched.
    taken.reset();
    auto downloaded = co_await offer->updater.download(release);
    if (!downloaded) co_return std::move(downloaded).take_error();
    bytes = std::move(*downloaded);
  }
  // Unpacking writes many files: the blocking pool does it.
  auto install = fw::run_blocking(in.app().runtime().blocking_executor(),
                                  [&hooks, &bytes] { return hooks.install(bytes); });
  // The blocking job refers to hooks and bytes in this frame, so both must stay untouched until it
  // has finished.
  auto installed = co_await std::move(install);
  if (!installed) co_return std::move(installed).take_error();
  hooks.restart(in.app());
  co_await wait_for_exit();
  co_return tenvora::fail("the application did not restart");
}

// Drops what is held now; a download still running can store its bytes afterwards.
JsonResult clear_pending_update(const CommandInputs& in) {
  auto pending = in.state<PendingUpdate>();
  if (!pending) return std::move(pending).take_error();
  std::lock_guard lock((*pending)->mutex);
  (*pending)->held.reset();
  return fw::Json(nullptr);
}

}  // namespace

std::vector<CommandSpec> update_commands(UpdateHooks hooks) {
  const auto task = [hooks](auto body) {
    // Each command body carries its own copy of the hooks, so it does not depend on this
    // function's argument.
    return AsyncBody([hooks, body](const CommandInputs& in) { return body(hooks, in); });
  };
  return {
      {"check_for_update", Mode::Task, task(check_for_update)},
      {"download_update", Mode::Task, task(download_update)},
      {"install_update", Mode::Task, task(install_update)},
      {"clear_pending_update", Mode::AtOnce, SyncBody(clear_pending_update)},
  };
}

}  // namespace tenvora_desktop
