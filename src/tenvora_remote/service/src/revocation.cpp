#include <framework/app.hpp>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/protocol/auth_headers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/relay_reply.hpp"
#include "tenvora_remote/service/remote_service.hpp"

namespace tenvora_remote {

namespace {

constexpr std::string_view kRevokePath = "/v1/devices/revoke";

bool text_is(const boost::json::value& value, std::string_view expected) {
  return value.is_string() && value.get_string() == expected;
}

// The relay's answer to a revocation that went out: success, or the failure text.
tenvora::Result<void> check_revocation(const RelayOutcome& outcome,
                                       const std::string& peer_key_id) {
  if (outcome.failure == RelayFailure::Unreachable)
    return tenvora::fail(tenvora::ErrorKind::Unreachable, "Relay revocation is unreachable");
  const unsigned status = outcome.response.status;
  if (status == 404) return {};
  if (status < 200 || status > 299) return tenvora::fail("Relay revocation failed");
  if (outcome.failure == RelayFailure::TooLarge)
    return tenvora::fail(tenvora::ErrorKind::TooLarge, "Relay response is too large");
  if (outcome.failure == RelayFailure::BodyFailed)
    return tenvora::fail("Relay revocation response failed");
  auto value = protocol::parse_json(outcome.response.body.value_or(""));
  if (!value) return tenvora::fail("invalid Relay revocation response");
  if (auto exact = require_exact_keys(*value, {"status", "role", "key_id"}); !exact) return exact;
  const auto& fields = value->get_object();
  if (!text_is(fields.at("status"), "revoked") || !text_is(fields.at("role"), "mobile") ||
      !text_is(fields.at("key_id"), peer_key_id))
    return tenvora::fail("Relay revocation response mismatch");
  return {};
}

}  // namespace

boost::asio::awaitable<SnapshotResult> RemoteService::revoke_device(fw::App& app,
                                                                    std::string device_id) {
  if (unavailable_) co_return tenvora::fail(*unavailable_);
  if (!validate_b64<32>(device_id)) co_return tenvora::fail("invalid Remote device ID");
  auto device = core_->device(device_id);
  if (!device) co_return std::move(device).take_error();
  auto secrets = core_->secret_store();
  auto loading =
      core_->blocking([secrets, &device_id] { return secrets->load_capability(device_id); });
  auto capability = co_await std::move(loading);
  if (!capability) co_return std::move(capability).take_error();
  if (!capability->has_value()) co_return tenvora::fail("Remote capability is unavailable");

  protocol::CompactObject body_object;
  body_object.text("route_id", device_id)
      .text("target_key_id", device->peer_key_id)
      .text("target_role", "mobile");
  std::string body = body_object.finish();
  RelayRequest request{"POST", std::string(kRevokePath), {}, {}};
  {
    const SigningKey signing_key = core_->identity().signing_key();
    auto headers = protocol::signed_auth_headers(
        "POST", kRevokePath, device_id, "desktop",
        {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()},
        (*capability)->token.view(), signing_key);
    capability->reset();
    if (!headers) co_return std::move(headers).take_error();
    for (const auto& [name, value] : headers->entries()) request.headers.emplace_back(name, value);
  }
  request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", "application/json");
  request.body = std::move(body);

  auto sending = core_->http()->send(
      std::move(request), [](unsigned status) { return status >= 200 && status <= 299; });
  const RelayOutcome outcome = co_await std::move(sending);
  if (auto checked = check_revocation(outcome, device->peer_key_id); !checked)
    co_return std::move(checked).take_error();

  RemoteStateSnapshot snapshot;
  {
    auto writing = core_->begin_write();
    auto write = co_await std::move(writing);
    std::optional<PersistedRemoteState> unchanged, changed;
    {
      auto state = core_->lock_state();
      if (!state) co_return tenvora::fail(kStateLockUnavailable);
      unchanged.emplace((*state)->persisted);
      changed.emplace((*state)->persisted);
      remove_route(*changed, device_id);
    }
    auto saving = core_->save(*changed);
    auto saved = co_await std::move(saving);
    if (!saved) co_return std::move(saved).take_error();
    auto deleting =
        core_->blocking([secrets, &device_id] { return secrets->delete_capability(device_id); });
    auto deleted = co_await std::move(deleting);
    if (!deleted) {
      // The file goes back to the state that still names the route's capability.
      auto restoring = core_->save(*unchanged);
      (void)co_await std::move(restoring);
      co_return std::move(deleted).take_error();
    }
    auto state = core_->lock_state();
    if (!state) co_return tenvora::fail(kStateLockUnavailable);
    RuntimeState& runtime = **state;
    runtime.replace_persisted(std::move(*changed));
    runtime.connected.erase(device_id);
    runtime.busy.erase(device_id);
    core_->forget_route_keys(device_id);
    snapshot = core_->snapshot_of(runtime);
  }
  // From the committed view, so an older reconciliation cannot bring the worker back.
  (void)reconcile_transport(app);
  core_->publish(snapshot);
  co_return snapshot;
}

}  // namespace tenvora_remote
