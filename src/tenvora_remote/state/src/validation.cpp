/*
 * Checks the records of a remote state against fixed limits and against the identity of this
 * desktop, without changing them. validate_loaded_state runs the whole check: identity first, then
 * devices, which fills the set of known routes, then tasks, which must name one of those routes.
 * The first fault ends the check. The sequence rules tie a device's counters to its pending
 * frames, so code that changes one must keep the other in step.
 */
#include "tenvora_remote/state/validation.hpp"

#include <algorithm>
#include <tuple>

#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/validation_rules.hpp"
#include "tenvora_remote/protocol/wire.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"

namespace tenvora_remote {

namespace {

// Limits the pending list, and also how far an answered-ahead sequence may lie past the last
// incoming one.
constexpr std::size_t kMaxPendingFrames = 64;
constexpr std::size_t kMaxConsumedIds = 32;

using protocol::wire_integer;

tenvora::Error failure(const char* text) {
  return tenvora::fail(text);
}

// False when ids holds a duplicate or already contains id; an absent id leaves just the duplicate
// check.
bool distinct_without(const std::vector<std::string>& ids, const std::optional<std::string>& id) {
  std::set<std::string> seen;
  for (const auto& each : ids) {
    if (!seen.insert(each).second) return false;
  }
  return !id || !seen.contains(*id);
}

bool consumed_ok(const std::vector<std::string>& ids) {
  return ids.size() <= kMaxConsumedIds && std::all_of(ids.begin(), ids.end(), valid_wire_id);
}

// Pending frames must fill the gap between the last accepted sequence and the next outgoing one
// without holes. With 5 accepted and 8 next, they must be 6 and 7; with nothing pending, 5
// accepted requires 6 next. validate_persisted_device has already made sure that accepted is below
// next, so the additions cannot wrap.
tenvora::Result<void> validate_pending(const PersistedDevice& d) {
  std::uint64_t expected = d.last_relay_accepted_sequence + 1;
  for (const auto& frame : d.pending) {
    if (frame.sequence != expected || frame.sequence >= d.next_outgoing_sequence ||
        frame.raw.size() > protocol::kMaxRelayFrameBytes)
      return failure("invalid Remote pending window");
    auto decoded = protocol::RelayFrame::decode(frame.raw);
    if (!decoded) return std::move(decoded).take_error();
    const auto* cipher = std::get_if<protocol::RelayFrame::Ciphertext>(&decoded->value);
    // The stored text must decode to a ciphertext frame with the same sequence as its record, and
    // it cannot acknowledge anything beyond last_incoming_sequence.
    if (!cipher || cipher->frame.sequence != frame.sequence ||
        cipher->frame.ack > d.last_incoming_sequence)
      return failure("invalid Remote pending frame");
    ++expected;
  }
  const std::uint64_t tail =
      d.pending.empty() ? d.last_relay_accepted_sequence : d.pending.back().sequence;
  if (tail + 1 != d.next_outgoing_sequence) return failure("invalid Remote pending sequence tail");
  return {};
}

// Frames the phone sent after the last one counted, in order, within the phone's own window of
// frames it leaves unacknowledged (as large as this desktop's).
tenvora::Result<void> validate_answered_ahead(const PersistedDevice& d) {
  std::uint64_t after = d.last_incoming_sequence;
  for (const std::uint64_t sequence : d.answered_ahead) {
    // Once the first test passes, sequence is above last_incoming_sequence, so the subtraction
    // cannot wrap. With a last incoming of 10, the window ends at 74.
    if (sequence <= after || sequence - d.last_incoming_sequence > kMaxPendingFrames ||
        !wire_integer(sequence))
      return failure("invalid Remote answered-ahead sequences");
    after = sequence;
  }
  return {};
}

}  // namespace

bool valid_device_name(std::string_view name) {
  return protocol::validate_device_name(name).ok();
}

tenvora::Result<void> validate_identity(const PersistedRemoteState& state,
                                        const IdentityMaterial& identity) {
  const auto identity_public = identity.identity_public();
  // These are the same derivations that PersistedRemoteState::fresh uses; changing them in one
  // place alone would make fresh states fail here.
  if (state.identity_public_key != b64_encode(identity_public) ||
      state.exchange_public_key != b64_encode(identity.exchange_public()) ||
      state.desktop_id != device_id(identity_public))
    return failure(kIdentityMismatch);
  return {};
}

// The peer key is decoded early because its fingerprint is compared with peer_key_id, and the
// counters are checked before the two helpers that rely on them.
tenvora::Result<void> validate_persisted_device(const PersistedDevice& d,
                                                const IdentityMaterial& identity) {
  if (!validate_b64<32>(d.route_id)) return failure("invalid Remote route");
  const auto peer_key = validate_b64<32>(d.peer_identity_public_key);
  if (!peer_key) return failure("invalid Remote identity");
  if (!validate_b64<16>(d.peer_key_id)) return failure("invalid Remote key ID");
  if (!validate_b64<16>(d.local_capability_key_id)) return failure("invalid Remote capability ID");
  if (d.peer_key_id != device_id(*peer_key) ||
      d.local_capability_key_id != device_id(identity.identity_public()))
    return failure("Remote key fingerprint mismatch");
  static constexpr std::string_view kPlatforms[] = {"ios", "mobile", "android", "unknown"};
  if (!valid_device_name(d.name) ||
      std::find(std::begin(kPlatforms), std::end(kPlatforms), d.platform) == std::end(kPlatforms) ||
      !valid_app_version(d.app_version))
    return failure("invalid Remote device metadata");
  if (d.peer_exchange_public_key && !validate_b64<32>(*d.peer_exchange_public_key))
    return failure("invalid Remote exchange key");
  if (d.last_local_metadata_hash && !validate_b64<16>(*d.last_local_metadata_hash))
    return failure("invalid Remote metadata hash");
  // Numbering starts at 1. last_relay_accepted_sequence needs no range check of its own because it
  // must be below next_outgoing_sequence, and the list size is capped before any frame is decoded.
  if (d.next_outgoing_sequence < 1 || !wire_integer(d.next_outgoing_sequence) ||
      !wire_integer(d.last_incoming_sequence) || !wire_integer(d.last_peer_ack) ||
      d.last_relay_accepted_sequence >= d.next_outgoing_sequence ||
      d.pending.size() > kMaxPendingFrames)
    return failure("invalid Remote sequence state");
  if (auto ok = validate_answered_ahead(d); !ok) return ok;
  return validate_pending(d);
}

tenvora::Result<void> validate_persisted_task(const PersistedRemoteTask& t,
                                              const std::set<std::string>& route_ids) {
  const auto bad = [] { return failure("invalid Remote task state"); };
  if (!route_ids.contains(t.route_id)) return bad();
  if (!valid_wire_id(t.task_id) || !valid_wire_id(t.remote_session_id) ||
      !valid_wire_id(t.local_session_id))
    return bad();
  if (!wire_integer(t.created_at_ms)) return bad();
  if (!consumed_ok(t.consumed_approval_ids)) return bad();
  // An approval ID and its expiry come as a pair, and a completed task can have neither.
  if ((t.pending_approval_id && !valid_wire_id(*t.pending_approval_id)) ||
      t.pending_approval_id.has_value() != t.pending_approval_expires_at_ms.has_value() ||
      (t.pending_approval_expires_at_ms && !wire_integer(*t.pending_approval_expires_at_ms)) ||
      (t.completed && t.pending_approval_id))
    return bad();
  if (!consumed_ok(t.consumed_interaction_ids)) return bad();
  const bool has_id = t.pending_interaction_id.has_value();
  static constexpr std::string_view kKinds[] = {"plan", "question", "directory"};
  // ID, kind and expiry are all present or all absent.
  if ((has_id && !valid_wire_id(*t.pending_interaction_id)) ||
      has_id != t.pending_interaction_kind.has_value() ||
      has_id != t.pending_interaction_expires_at_ms.has_value() ||
      (t.pending_interaction_kind && std::find(std::begin(kKinds), std::end(kKinds),
                                               *t.pending_interaction_kind) == std::end(kKinds)) ||
      (t.pending_interaction_expires_at_ms && !wire_integer(*t.pending_interaction_expires_at_ms)))
    return bad();
  // A task waits on one thing at most: an interaction cannot stand beside a pending approval or on
  // a completed task.
  if (has_id && (t.completed || t.pending_approval_id)) return bad();
  // An ID in the consumed list must not be pending again.
  if (!distinct_without(t.consumed_approval_ids, t.pending_approval_id))
    return failure("invalid Remote approval state");
  if (!distinct_without(t.consumed_interaction_ids, t.pending_interaction_id))
    return failure("invalid Remote interaction state");
  return {};
}

tenvora::Result<void> validate_loaded_state(const PersistedRemoteState& state,
                                            const IdentityMaterial& identity,
                                            SecretStore& secrets) {
  if (auto ok = validate_identity(state, identity); !ok) return ok;
  // Filled as devices pass, then used both to refuse duplicates and to check the routes of tasks.
  std::set<std::string> routes;
  for (const auto& device : state.devices) {
    if (auto ok = validate_persisted_device(device, identity); !ok) return ok;
    if (!routes.insert(device.route_id).second) return failure("duplicate Remote route");
    // A device without a stored capability makes the whole state invalid; a store that fails
    // returns its own error instead.
    auto capability = secrets.load_capability(device.route_id);
    if (!capability) return std::move(capability).take_error();
    if (!capability->has_value()) return failure("Remote capability is unavailable");
  }
  // The key has three parts, so the same task ID may occur again under another session or route.
  std::set<std::tuple<std::string, std::string, std::string>> tasks;
  for (const auto& task : state.tasks) {
    if (auto ok = validate_persisted_task(task, routes); !ok) return ok;
    if (!tasks.emplace(task.route_id, task.remote_session_id, task.task_id).second)
      return failure("duplicate Remote task");
  }
  return {};
}

}  // namespace tenvora_remote
