/*
 * Checks one task record against an ordered table of prompt rules, then against the general
 * validation of persisted tasks. The first broken rule decides the error, so each rule can have
 * its own message.
 */
#include "tenvora_remote_transport/tasks/task_rules.hpp"

#include <array>

#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/state/validation.hpp"

namespace tenvora_remote_transport {

using tenvora_remote::PersistedRemoteTask;

namespace {

bool prompt_after_end(const PersistedRemoteTask& t) {
  return t.completed && (t.pending_approval_id || t.pending_interaction_id);
}

bool two_prompts(const PersistedRemoteTask& t) {
  return t.pending_approval_id && t.pending_interaction_id;
}

// Id and deadline must be both present or both absent: an id without a deadline could never
// expire. An id that is present must also be a valid wire id.
bool broken_approval(const PersistedRemoteTask& t) {
  return t.pending_approval_id.has_value() != t.pending_approval_expires_at_ms.has_value() ||
         (t.pending_approval_id && !tenvora_remote::valid_wire_id(*t.pending_approval_id));
}

// Same principle for three fields: id, kind and deadline are all set or all empty. The kind's text
// is not examined here.
bool broken_interaction(const PersistedRemoteTask& t) {
  const bool has_id = t.pending_interaction_id.has_value();
  return has_id != t.pending_interaction_kind.has_value() ||
         has_id != t.pending_interaction_expires_at_ms.has_value() ||
         (has_id && !tenvora_remote::valid_wire_id(*t.pending_interaction_id));
}

// The rules whose refusal the caller acts on, each with its own word; the loader's own check
// covers the rest.
struct Rule {
  bool (*broken)(const PersistedRemoteTask&);
  const char* error;
};

// Order matters when several rules are broken: a completed record holding both prompts reports
// kTaskUnavailable, not kPromptAlreadyPending.
constexpr std::array<Rule, 4> kRules{{
    {prompt_after_end, kTaskUnavailable},
    {two_prompts, kPromptAlreadyPending},
    {broken_approval, kInvalidPendingApproval},
    {broken_interaction, kInvalidPendingInteraction},
}};

}  // namespace

tenvora::Result<void> check_task_record(const PersistedRemoteTask& record) {
  for (const Rule& rule : kRules) {
    if (rule.broken(record)) return tenvora::fail(rule.error);
  }
  // The record's own route is the only one passed along, so this call does not establish that a
  // device with that route exists.
  return tenvora_remote::validate_persisted_task(record, {record.route_id});
}

}  // namespace tenvora_remote_transport
