/*
 * Carries the desktop's half of a pairing with the Relay: opening one, asking whether a phone has
 * claimed it, confirming that claim, and cancelling. Refresh, confirm and cancel copy what they
 * need from the open session under the state lock, let go of it while they await the Relay, then
 * take it again and compare ids, because another pairing may have been opened during the wait.
 * Refresh stores the challenge that confirm requires. Confirm puts the capability in the keychain
 * before the device goes into the state file, and takes it out again when that save fails.
 */
#include <framework/app.hpp>

#include "pairing_payload.hpp"
#include "relay_calls.hpp"
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/crypto.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/relay_reply.hpp"
#include "tenvora_remote/service/remote_service.hpp"

namespace tenvora_remote {

namespace {

namespace json = boost::json;

// The furthest an expiry may lie ahead of the local clock, ten and a half minutes. With the clock
// at 1000000, an expiry of 1630000 is accepted, while 1630001 and 1000000 itself are refused.
constexpr std::uint64_t kMaxPairingWindowMs = 630000;
constexpr const char* kNoPairing = "no active Remote pairing";
constexpr const char* kAlreadyPaired = "Remote route is already paired";

// What an operation copies out of the session before it lets go of the lock.
struct SessionCopy {
  std::string route_id;
  std::string pairing_id;
  SecretText desktop_confirm_token;
  std::uint64_t expires_at_ms = 0;
};

// The token is built anew from its text, so the copy stays usable after the session it came from
// is reset or replaced.
SessionCopy copy_of(const PairingSession& session) {
  return {session.route_id, session.pairing_id, SecretText(session.desktop_confirm_token.str()),
          session.expires_at_ms};
}

// Also false when no pairing is held, so callers may pass the optional as it is.
bool same_session(const std::optional<PairingSession>& held, const SessionCopy& copy) {
  return held && held->route_id == copy.route_id && held->pairing_id == copy.pairing_id;
}

// Emits a snapshot the caller answers with; the page hears nothing of a failure.
SnapshotResult published(RemoteCore& core, SnapshotResult snapshot) {
  if (snapshot) core.publish(*snapshot);
  return snapshot;
}

// Closes the pairing if it is still the one the caller started from (a newer one stays open),
// and gives the snapshot to emit.
SnapshotResult close_own_session(RemoteCore& core, const SessionCopy& session) {
  // Comparing and closing share one hold of the lock, so no newer pairing can slip in between
  // them. The snapshot is taken even when nothing was closed.
  return core.with_state([&](HeldState& held) {
    if (same_session(held.pairing(), session)) held.pairing().reset();
    return core.snapshot_of(held.state());
  });
}

// A copy of the open pairing, taken before the relay is asked; none when no pairing is open.
tenvora::Result<std::optional<SessionCopy>> held_session(RemoteCore& core) {
  // The result has two layers: an error when the state could not be read, and an empty optional
  // when nothing is open. Callers test them in that order, first !held and then !*held.
  return core.with_state([](const HeldState& held) -> std::optional<SessionCopy> {
    if (!held.pairing()) return std::nullopt;
    return copy_of(*held.pairing());
  });
}

// The body of refresh, confirm and cancel; compact with sorted keys.
SecretText confirm_body(const SessionCopy& session, std::optional<bool> approve,
                        const std::optional<std::string>& mobile_public_key) {
  // An approve of false without a key gives
  // {"approve":false,"desktop_confirm_token":"...","mobile_public_key":null,"pairing_id":"...","route_id":"..."}.
  // Without approve, that member and mobile_public_key are both left out, which is the form cancel
  // sends. The sorting is done by hand, so a new member has to be added at its alphabetical place.
  std::string out = "{";
  if (approve) out += std::string("\"approve\":") + (*approve ? "true" : "false") + ",";
  out += "\"desktop_confirm_token\":";
  protocol::append_json_string(out, session.desktop_confirm_token.view());
  if (approve) {
    out += ",\"mobile_public_key\":";
    if (mobile_public_key)
      protocol::append_json_string(out, *mobile_public_key);
    else
      out += "null";
  }
  out += ",\"pairing_id\":";
  protocol::append_json_string(out, session.pairing_id);
  out += ",\"route_id\":";
  protocol::append_json_string(out, session.route_id);
  out += "}";
  return SecretText(std::move(out));
}

PersistedDevice confirmed_device(const std::string& route_id, const PairingChallenge& claim,
                                 const std::string& key_id, std::uint64_t now) {
  PersistedDevice device;
  device.route_id = route_id;
  device.name = "Mobile device";
  device.platform = "unknown";
  device.app_version = "0";
  device.paired_at_ms = now;
  device.peer_identity_public_key = claim.mobile_public_key;
  device.peer_key_id = claim.mobile_key_id;
  device.local_capability_key_id = key_id;
  return device;
}

}  // namespace

boost::asio::awaitable<SnapshotResult> RemoteService::start_pairing(fw::App&) {
  // Running keeps a share of the core for as long as the coroutine lives, which is what keeps the
  // reference below valid across the awaits.
  const Current running = for_caller();
  if (running.error) co_return *running.error;
  RemoteCore& core = *running.core;
  // The outer result says whether the state could be read, the inner bool whether Remote is
  // switched on, so each needs its own test.
  auto enabled = core.with_state([](const HeldState& held) { return held.persisted().enabled; });
  if (!enabled) co_return std::move(enabled).take_error();
  if (!*enabled) co_return tenvora::fail("Tenvora Remote must be enabled before pairing");
  const IdentityMaterial& identity = core.identity();
  std::string body = "{\"desktop_public_key\":";
  protocol::append_json_string(body, b64_encode(identity.identity_public()));
  body += "}";
  auto posting = relay_post(*core.http(), "/v1/pairings", std::move(body));
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply).take_error();

  if (auto exact =
          require_exact_keys(*reply, {"protocol_version", "route_id", "pairing_id", "pairing_token",
                                      "desktop_confirm_token", "expires_at"});
      !exact)
    co_return std::move(exact).take_error();
  // The exact key check above has to come first: get_object throws on a value that is not an
  // object.
  const json::object& fields = reply->get_object();
  if (reply_integer(fields.if_contains("protocol_version")) != std::uint64_t{1})
    co_return tenvora::fail("unsupported Relay protocol version");
  auto route_id = required_b64<32>(*reply, "route_id");
  if (!route_id) co_return std::move(route_id).take_error();
  auto pairing_id = required_b64<16>(*reply, "pairing_id");
  if (!pairing_id) co_return std::move(pairing_id).take_error();
  auto pairing_token = required_b64<32>(*reply, "pairing_token");
  if (!pairing_token) co_return std::move(pairing_token).take_error();
  SecretText pairing_token_text(std::move(pairing_token.value()));
  auto confirm_token = required_b64<32>(*reply, "desktop_confirm_token");
  if (!confirm_token) co_return std::move(confirm_token).take_error();
  SecretText confirm_token_text(std::move(confirm_token.value()));
  // Wiped only once both tokens have been read into SecretText, since required_b64 reads them from
  // this same object.
  wipe_member(fields, "pairing_token");
  wipe_member(fields, "desktop_confirm_token");
  const auto expires_at = reply_integer(fields.if_contains("expires_at"));
  // Read after the reply has come, so an expiry that passed during the wait is refused.
  const std::uint64_t now = core.now_millis();
  if (!expires_at || *expires_at <= now || *expires_at > now + kMaxPairingWindowMs)
    co_return tenvora::fail("invalid Relay pairing expiry");

  // The payload and its picture are made before the session is touched, so a failure in either
  // leaves a pairing that was already open as it is.
  auto payload = encode_pairing_payload(identity, core.config(), core.relay_origin(), *route_id,
                                        *pairing_id, pairing_token_text.view(), *expires_at);
  if (!payload) co_return std::move(payload).take_error();
  auto svg = pairing_qr_svg(payload->view());
  if (!svg) co_return std::move(svg).take_error();

  // The empty sixth member is the challenge: no phone has claimed this pairing yet, and
  // confirm_pairing refuses it until refresh_pairing has filled that in.
  PairingSession session{std::move(route_id.value()),        std::move(pairing_id.value()),
                         std::move(pairing_token_text),      std::move(confirm_token_text),
                         SecretText(std::move(svg.value())), std::nullopt,
                         std::move(payload.value()),         *expires_at};
  // Replaces whatever pairing is open by now. An operation still waiting on the older one then
  // finds different ids and leaves this one alone.
  co_return published(core, core.with_state([&](HeldState& held) {
    held.pairing() = std::move(session);
    return core.snapshot_of(held.state());
  }));
}

boost::asio::awaitable<SnapshotResult> RemoteService::refresh_pairing(fw::App&) {
  const Current running = for_caller();
  if (running.error) co_return *running.error;
  RemoteCore& core = *running.core;
  auto held = held_session(core);
  if (!held) co_return std::move(held).take_error();
  if (!*held) co_return tenvora::fail(kNoPairing);
  const SessionCopy session = std::move(**held);
  // An expired pairing is closed here without asking the Relay, and the answer is a snapshot, not
  // an error. The millisecond of the expiry itself already counts as expired.
  if (core.now_millis() >= session.expires_at_ms)
    co_return published(core, close_own_session(core, session));

  // With approve false and a null key this only asks for the claim; the approval is sent by
  // confirm_pairing.
  SecretText body = confirm_body(session, false, std::nullopt);
  // The call that lets error replies through is needed here, because one of them, the 409 below,
  // is an ordinary answer.
  auto posting = relay_post_allow_error(*core.http(), "/v1/pairings/desktop-confirm", body.str());
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply).take_error();
  // No phone has claimed the pairing yet. That is no failure: the session stays open without a
  // challenge being added, and the caller can ask again.
  if (reply->status == 409 && reply->code == "claim_required")
    co_return published(core, this->snapshot());
  if (reply->status < 200 || reply->status > 299)
    co_return tenvora::fail("Relay pairing refresh failed (" + code_or_unknown(*reply) + ")");

  const json::value& value = reply->value;
  if (auto exact =
          require_exact_keys(value, {"status", "mobile_public_key", "mobile_key_id", "expires_at"});
      !exact)
    co_return std::move(exact).take_error();
  const json::object& fields = value.get_object();
  const json::value& status = fields.at("status");
  if (!status.is_string() || status.get_string() != "confirmation_required")
    co_return tenvora::fail("invalid Relay confirmation state");
  // A missing or malformed expiry reads as an empty optional, which equals no number, so it is
  // refused here together with a changed one.
  if (reply_integer(fields.if_contains("expires_at")) != session.expires_at_ms)
    co_return tenvora::fail("Relay pairing expiry changed");
  // The two dereferences of validate_b64<32> further down rest on this check having accepted the
  // same text.
  auto mobile_key = required_b64<32>(value, "mobile_public_key");
  if (!mobile_key) co_return std::move(mobile_key).take_error();
  // Checked before the user is asked to confirm it: a key that is no point of the curve verifies
  // no signature, so the phone paired with it could never be heard.
  if (!crypto::ed25519_point_valid(*validate_b64<32>(*mobile_key)))
    co_return tenvora::fail("invalid Relay mobile_public_key");
  auto mobile_key_id = required_b64<16>(value, "mobile_key_id");
  if (!mobile_key_id) co_return std::move(mobile_key_id).take_error();
  // The id is worked out from the key on this side and not taken on the Relay's word, so the pair
  // stored in the challenge belongs together.
  if (device_id(*validate_b64<32>(*mobile_key)) != *mobile_key_id)
    co_return tenvora::fail("Relay mobile key fingerprint mismatch");

  // The lock was free during the request, so the pairing may have been cancelled or replaced
  // since. A challenge written without this comparison could put one phone's key on another
  // pairing.
  co_return published(core, core.with_state([&](HeldState& held) -> SnapshotResult {
    auto& pairing = held.pairing();
    if (!pairing) return tenvora::fail(kNoPairing);
    if (!same_session(pairing, session))
      return tenvora::fail("Remote pairing changed while refreshing");
    pairing->challenge =
        PairingChallenge{std::move(mobile_key.value()), std::move(mobile_key_id.value())};
    return core.snapshot_of(held.state());
  }));
}

boost::asio::awaitable<SnapshotResult> RemoteService::confirm_pairing(fw::App& app) {
  const Current running = for_caller();
  if (running.error) co_return *running.error;
  RemoteCore& core = *running.core;
  // The checks and the copies are made in one hold of the lock, so the claim belongs to the
  // session it is returned with. The Relay is not asked unless all three checks pass.
  auto claimed = core.with_state(
      [](const HeldState& held) -> tenvora::Result<std::pair<SessionCopy, PairingChallenge>> {
        const auto& pairing = held.pairing();
        if (!pairing) return tenvora::fail(kNoPairing);
        if (!pairing->challenge) return tenvora::fail("the mobile claim has not been verified");
        // The capability of a paired route must never be replaced by another pairing's.
        if (find_device(held.persisted(), pairing->route_id)) return tenvora::fail(kAlreadyPaired);
        return std::pair{copy_of(*pairing), *pairing->challenge};
      });
  if (!claimed) co_return std::move(claimed).take_error();
  // These names refer into claimed, which stays in the coroutine's frame and so outlives the
  // awaits below.
  const auto& [session, claim] = *claimed;

  // Sends back the very key that refresh_pairing checked, which ties the approval to that phone.
  SecretText body = confirm_body(session, true, claim.mobile_public_key);
  auto posting = relay_post(*core.http(), "/v1/pairings/desktop-confirm", body.str());
  auto reply = co_await std::move(posting);
  if (!reply) co_return std::move(reply).take_error();
  if (auto exact = require_exact_keys(*reply, {"status", "mobile_key_id", "capability"}); !exact)
    co_return std::move(exact).take_error();
  const json::object& fields = reply->get_object();
  const json::value& status = fields.at("status");
  const json::value& key_id_claimed = fields.at("mobile_key_id");
  // The id has to be that of the approved phone, or the device saved later would carry the key of
  // one phone and the confirmation of another.
  if (!status.is_string() || status.get_string() != "paired" || !key_id_claimed.is_string() ||
      key_id_claimed.get_string() != claim.mobile_key_id)
    co_return tenvora::fail("invalid Relay pairing confirmation");
  const json::object* capability = fields.at("capability").if_object();
  if (!capability) co_return tenvora::fail("invalid Relay capability");
  if (auto exact = require_exact_map_keys(*capability, {"token", "role", "public_key", "key_id"});
      !exact)
    co_return std::move(exact).take_error();
  const IdentityMaterial& identity = core.identity();
  const auto identity_public = identity.identity_public();
  const json::value& role = capability->at("role");
  const json::value& public_key = capability->at("public_key");
  // The capability must be issued to this desktop: its public key is compared, as base64url text,
  // with the desktop's own identity key.
  if (!role.is_string() || role.get_string() != "desktop" || !public_key.is_string() ||
      public_key.get_string() != b64_encode(identity_public))
    co_return tenvora::fail("Relay capability identity mismatch");
  auto token = required_b64_map<32>(*capability, "token");
  if (!token) co_return std::move(token).take_error();
  SecretText token_text(std::move(token.value()));
  wipe_member(*capability, "token");
  auto key_id = required_b64_map<16>(*capability, "key_id");
  if (!key_id) co_return std::move(key_id).take_error();
  // The key id has to follow from the same identity key, as it is saved with the device as
  // local_capability_key_id.
  if (*key_id != device_id(identity_public))
    co_return tenvora::fail("Relay capability key mismatch");

  // The task owns the store pointer, the route id and the token, so it does not lean on this
  // coroutine's frame. It runs before the state is changed: if the keychain refuses, no device has
  // been saved without its capability.
  auto storing = core.keychain([secrets = core.secret_store(), route_id = session.route_id,
                                token = std::move(token_text)]() mutable {
    // The token is moved out of the closure, which is why the lambda is mutable and can store it
    // only once.
    return secrets->save_capability(route_id, CapabilitySecret{std::move(token)});
  });
  auto stored = co_await std::move(storing);
  if (!stored) co_return std::move(stored).take_error();
  auto committing = commit_confirmed_pairing(running.core, session.route_id, claim, *key_id);
  auto snapshot = co_await std::move(committing);
  if (!snapshot) co_return snapshot;
  // Has to follow the commit, because it reads the device list to find routes without a worker.
  // Should it fail, the device stays saved although the caller gets an error.
  if (auto reconciled = reconcile_transport(app); !reconciled)
    co_return std::move(reconciled).take_error();
  co_return published(core, std::move(snapshot));
}

boost::asio::awaitable<tenvora::Result<RemoteStateSnapshot>>
RemoteService::commit_confirmed_pairing(std::shared_ptr<RemoteCore> core, std::string route_id,
                                        PairingChallenge claim, std::string key_id) {
  // A route paired meanwhile keeps its capability.
  auto keep_capability = std::make_shared<bool>(false);
  // The first function edits the planned state and may refuse it, the second brings memory in line
  // after the save. The flag sits behind a shared pointer because the first one sets it and this
  // coroutine reads it after the plan has been moved away.
  StatePlan<RemoteStateSnapshot> plan{
      [core, route_id, claim, key_id, keep_capability](
          PersistedRemoteState& planned, const RuntimeState& now) -> tenvora::Result<void> {
        *keep_capability = find_device(planned, route_id) != nullptr;
        // The flag is set before this test, so it holds for both refusals below. The pairing may
        // have been cancelled, or replaced by one with another route, while the keychain was at
        // work.
        if (!now.pairing || now.pairing->route_id != route_id)
          return tenvora::fail("Remote pairing changed while confirming");
        if (*keep_capability) return tenvora::fail(kAlreadyPaired);
        planned.devices.push_back(confirmed_device(route_id, claim, key_id, core->now_millis()));
        return {};
      },
      [core, route_id](HeldState& held) {
        // Saved, so memory follows the file; a newer pairing opened meanwhile stays open.
        auto& pairing = held.pairing();
        if (pairing && pairing->route_id == route_id) pairing.reset();
        return core->snapshot_of(held.state());
      }};
  auto committing = core->update_state(std::move(plan));
  auto snapshot = co_await std::move(committing);
  // Nothing more is done once a fault has left the lock broken.
  const bool lock_holds = core->with_state([](const HeldState&) {}).ok();
  // If the pairing was cancelled meanwhile and the route is not paired, the flag is false and the
  // capability is deleted. If the route was paired meanwhile, the flag is true and the capability
  // stays, since the saved device depends on it.
  if (!snapshot && !*keep_capability && lock_holds) {
    // The capability stored for this confirmation goes again, after its turn: no file names it,
    // and a keychain waiting on a prompt holds no other change.
    auto deleting = core->keychain([secrets = core->secret_store(), route_id] {
      return secrets->delete_capability(route_id);
    });
    (void)co_await std::move(deleting);
  }
  // The caller gets the commit's own result, whatever came of the deletion.
  co_return snapshot;
}

boost::asio::awaitable<SnapshotResult> RemoteService::cancel_pairing(fw::App&) {
  const Current running = for_caller();
  if (running.error) co_return *running.error;
  RemoteCore& core = *running.core;
  auto held = held_session(core);
  if (!held) co_return std::move(held).take_error();
  // Cancelling with nothing open is no error, unlike refreshing: the wanted state is already
  // there.
  if (!*held) co_return published(core, this->snapshot());
  const SessionCopy session = std::move(**held);
  // An expired pairing is closed without a request to the Relay.
  if (core.now_millis() < session.expires_at_ms) {
    SecretText body = confirm_body(session, std::nullopt, std::nullopt);
    auto posting = relay_post_allow_error(*core.http(), "/v1/pairings/cancel", body.str());
    auto reply = co_await std::move(posting);
    if (!reply) co_return std::move(reply).take_error();
    // Either status means the Relay no longer has the pairing, so the cancellation counts as done.
    // Another error, such as 503, leaves the session open here, and cancelling can be tried again.
    const bool gone = reply->status == 404 || reply->status == 410;
    if (!gone && (reply->status < 200 || reply->status > 299))
      co_return tenvora::fail("Relay pairing cancellation failed (" + code_or_unknown(*reply) +
                              ")");
  }
  // Closes only the pairing this call started from; one opened during the request stays.
  co_return published(core, close_own_session(core, session));
}

}  // namespace tenvora_remote
