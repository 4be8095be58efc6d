/*
 * Revokes a paired device at the relay first and only then removes it locally. revoke_device loads
 * the route's capability from the keychain, signs one POST with it and the desktop's signing key,
 * and lets check_revocation judge the answer. After a good answer the route leaves the saved
 * state, its keychain item is deleted, and its marks and keys are cleared before the new snapshot
 * is published. An error before the state update leaves the local route untouched, and a failed
 * keychain deletion other than a time-out has the route put back.
 */
#include <framework/app.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/relay_reply.hpp"
#include "tenvora_remote/service/remote_service.hpp"

namespace tenvora_remote {

namespace {

constexpr std::string_view kRevokePath = "/v1/devices/revoke";

// The kind is tested first because get_string requires a string value; a number or null simply
// compares as false.
bool text_is(const boost::json::value& value, std::string_view expected) {
  return value.is_string() && value.get_string() == expected;
}

// The relay's answer to a revocation that went out: success, or the failure text.
tenvora::Result<void> check_revocation(const RelayOutcome& outcome,
                                       const std::string& peer_key_id) {
  if (outcome.failure == RelayFailure::Unreachable)
    return tenvora::fail(tenvora::ErrorKind::Unreachable, "Relay revocation is unreachable");
  const unsigned status = outcome.response.status;
  // A 404 counts as done whatever became of its body, since a route the relay does not know needs
  // no revoking. It also lets a repeated call go through if the relay answers 404 for a device it
  // has already dropped.
  if (status == 404) return {};
  // The status is judged before the two body failures below, so a 500 with an oversized body is
  // reported as a failed revocation and not as TooLarge.
  if (status < 200 || status > 299) return tenvora::fail("Relay revocation failed");
  if (outcome.failure == RelayFailure::TooLarge)
    return tenvora::fail(tenvora::ErrorKind::TooLarge, "Relay response is too large");
  if (outcome.failure == RelayFailure::BodyFailed)
    return tenvora::fail("Relay revocation response failed");
  auto value = protocol::parse_json(outcome.response.body.value_or(""));
  if (!value) return tenvora::fail("invalid Relay revocation response");
  // Must come before the field access below: get_object expects an object, and at() throws for a
  // missing key.
  if (auto exact = require_exact_keys(*value, {"status", "role", "key_id"}); !exact) return exact;
  const auto& fields = value->get_object();
  // Ties the answer to this request: a success that names another key or role is treated as a
  // failure, and the local route stays.
  if (!text_is(fields.at("status"), "revoked") || !text_is(fields.at("role"), "mobile") ||
      !text_is(fields.at("key_id"), peer_key_id))
    return tenvora::fail("Relay revocation response mismatch");
  return {};
}

}  // namespace

boost::asio::awaitable<SnapshotResult> RemoteService::revoke_device(fw::App& app,
                                                                    std::string device_id) {
  const Current running = for_caller();
  if (running.error) co_return *running.error;
  RemoteCore& core = *running.core;
  // The ID comes from the caller, so its form is checked before it is used for the device lookup,
  // the keychain or the request.
  if (!validate_b64<32>(device_id)) co_return tenvora::fail("invalid Remote device ID");
  auto device = core.device(device_id);
  if (!device) co_return std::move(device).take_error();
  auto loading = core.keychain(
      [secrets = core.secret_store(), device_id] { return secrets->load_capability(device_id); });
  auto capability = co_await std::move(loading);
  if (!capability) co_return std::move(capability).take_error();
  // Two layers are checked: the Result says whether the keychain answered, the optional inside it
  // whether it holds an item for this route. Without the item the request cannot be signed.
  if (!capability->has_value()) co_return tenvora::fail("Remote capability is unavailable");

  protocol::CompactObject body_object;
  body_object.text("route_id", device_id)
      .text("target_key_id", device->peer_key_id)
      .text("target_role", "mobile");
  // The body is built once because the signature covers these exact bytes; the same string is
  // later moved into the request, so it must not change in between.
  std::string body = body_object.finish();
  RelayRequest request{"POST", std::string(kRevokePath), {}, {}};
  {
    // The block ends the life of the signing key before the coroutine suspends on the network
    // call.
    const SigningKey signing_key = core.identity().signing_key();
    auto headers = protocol::signed_auth_headers(
        "POST", kRevokePath, device_id, "desktop",
        {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()},
        (*capability)->token.view(), signing_key);
    // Drops the loaded capability as soon as the headers are made, so it is not kept in the
    // coroutine frame while the relay is awaited. Nothing after this line may read it.
    capability->reset();
    if (!headers) co_return std::move(headers).take_error();
    for (const auto& [name, value] : headers->entries()) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", "application/json");
  request.body = std::move(body);

  // The predicate accepts the same 200 to 299 range that check_revocation requires before it
  // parses a body.
  auto sending = core.http()->send(std::move(request),
                                   [](unsigned status) { return status >= 200 && status <= 299; });
  const RelayOutcome outcome = co_await std::move(sending);
  if (auto checked = check_revocation(outcome, device->peer_key_id); !checked)
    co_return std::move(checked).take_error();

  // The removal is saved and committed first and the keychain item goes after it, so a keychain
  // waiting on a prompt holds no other change, and the file never names a route whose
  // capability may be gone.
  auto removed = std::make_shared<RemovedRoute>();
  // The plan stores what it took out in a shared object, because the restoring plan further down
  // needs the same route after this plan is gone.
  StatePlan<void> removal{[device_id, removed](PersistedRemoteState& planned, const RuntimeState&) {
                            *removed = take_route(planned, device_id);
                            return tenvora::Result<void>();
                          },
                          nullptr};
  auto removing = core.update_state(std::move(removal));
  auto gone = co_await std::move(removing);
  if (!gone) co_return std::move(gone).take_error();
  auto deleting = core.keychain(
      [secrets = core.secret_store(), device_id] { return secrets->delete_capability(device_id); });
  auto deleted = co_await std::move(deleting);
  // An item the keychain kept brings the route back as it was; one it did not answer for may
  // still go, so the route stays forgotten.
  if (!deleted && deleted.error_kind() != tenvora::ErrorKind::TimedOut) {
    StatePlan<void> restoring{[removed](PersistedRemoteState& planned, const RuntimeState&) {
                                restore_route(planned, *removed);
                                return tenvora::Result<void>();
                              },
                              nullptr};
    // The result of putting the route back is dropped on purpose: the caller gets the keychain's
    // error, which is what stopped the removal.
    auto putting_back = core.update_state(std::move(restoring));
    (void)co_await std::move(putting_back);
    // A reconciliation meanwhile may have stopped the route's worker.
    (void)reconcile_transport(app);
    co_return std::move(deleted).take_error();
  }

  // Marks, route keys and the snapshot are handled in one with_state call, so the snapshot is
  // taken after this route's marks are cleared.
  auto snapshot = core.with_state([&](HeldState& held) {
    held.clear_marks(device_id);
    core.forget_route_keys(device_id);
    return core.snapshot_of(held.state());
  });
  if (!snapshot) co_return snapshot;
  // From the committed view, so an older reconciliation cannot bring the worker back.
  (void)reconcile_transport(app);
  core.publish(*snapshot);
  co_return snapshot;
}

}  // namespace tenvora_remote
