/*
 * Keeps the single prompt, approval or interaction, that a stored task may be waiting on, from
 * opening to expiry. Opening refuses while another prompt is pending, whereas replacing clears the
 * other sort first. Expiry is polled: take_expired_input looks at a copy of the record, saves a
 * change only if a deadline has passed, and reports which sort of prompt ran out. That value
 * selects the refusing answer in fail_safe_wire, while fail_safe builds the refusal from a typed
 * response instead.
 */
#include "tenvora_remote_transport/tasks/pending_prompts.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/service/remote_core.hpp"
#include "tenvora_remote_transport/sidecar/digest_id.hpp"
#include "tenvora_remote_transport/sidecar/labels.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote_transport {

using tenvora::fail;
using tenvora_remote::PersistedRemoteTask;

namespace {

// Read in both directions, by interaction_kind_name and interaction_kind_from. The names are
// stored in records and hashed into consumption keys, so changing one makes take_expired reject a
// pending record saved under the old name.
constexpr std::array<std::pair<InteractionKind, std::string_view>, 3> kKindNames{{
    {InteractionKind::Directory, "directory"},
    {InteractionKind::Question, "question"},
    {InteractionKind::Plan, "plan"},
}};

ExpiredLocalInput expired_of(InteractionKind kind) {
  switch (kind) {
    case InteractionKind::Directory:
      return ExpiredLocalInput::Directory;
    case InteractionKind::Question:
      return ExpiredLocalInput::Question;
    case InteractionKind::Plan:
      break;
  }
  return ExpiredLocalInput::Plan;
}

// The deadline itself counts as expired: with expires_at 1000, now 999 is false and now 1000 is
// true. A missing deadline never expires.
bool reached(const std::optional<std::uint64_t>& expires_at, std::uint64_t now) {
  return expires_at && now >= *expires_at;
}

bool has_expired_prompt(const PersistedRemoteTask& record, std::uint64_t now) {
  return reached(record.pending_approval_expires_at_ms, now) ||
         reached(record.pending_interaction_expires_at_ms, now);
}

// The change that takes an expired prompt back: the approval first, then the interaction.
tenvora::Result<std::optional<ExpiredLocalInput>> take_expired(PersistedRemoteTask& record,
                                                               std::uint64_t now) {
  // Takes at most one prompt per call. If both deadlines had passed, the approval would be
  // returned and the interaction left for the next call.
  if (reached(record.pending_approval_expires_at_ms, now)) {
    if (!record.pending_approval_id || record.pending_approval_id->empty())
      return fail(kInvalidPendingApproval);
    // The id is moved out before the fields are cleared because the consumption key below still
    // needs it.
    std::string id = std::move(*record.pending_approval_id);
    record.pending_approval_id.reset();
    record.pending_approval_expires_at_ms.reset();
    // An expired prompt is remembered under the same form of key as an answered one, so its id
    // counts as consumed from here on.
    remember_consumed(
        record.consumed_approval_ids,
        response_consumption_key(record.remote_session_id, record.task_id, "approval", id));
    return std::optional<ExpiredLocalInput>(ExpiredLocalInput::Approval);
  }
  if (reached(record.pending_interaction_expires_at_ms, now)) {
    if (!record.pending_interaction_id || record.pending_interaction_id->empty() ||
        !record.pending_interaction_kind || record.pending_interaction_kind->empty())
      return fail(kInvalidPendingInteraction);
    // The kind is parsed before any field is touched, so an unknown name fails with the record
    // unchanged.
    const auto kind = interaction_kind_from(*record.pending_interaction_kind);
    if (!kind) return fail(kInvalidPendingInteraction);
    std::string id = std::move(*record.pending_interaction_id);
    const std::string kind_name = std::move(*record.pending_interaction_kind);
    record.pending_interaction_id.reset();
    record.pending_interaction_kind.reset();
    record.pending_interaction_expires_at_ms.reset();
    remember_consumed(
        record.consumed_interaction_ids,
        response_consumption_key(record.remote_session_id, record.task_id, kind_name, id));
    return std::optional<ExpiredLocalInput>(expired_of(*kind));
  }
  return std::optional<ExpiredLocalInput>();
}

}  // namespace

// The final return serves a value outside the table; the three listed kinds are found in the loop.
std::string_view interaction_kind_name(InteractionKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "plan";
}

std::optional<InteractionKind> interaction_kind_from(std::string_view name) {
  for (const auto& [kind, text] : kKindNames)
    if (text == name) return kind;
  return std::nullopt;
}

// Builds the kind, an underscore and a digest. The counter is part of the hashed input, so a
// second prompt from the same source in the same task hashes different input from the first.
std::string scoped_prompt_id(std::string_view kind, std::string_view remote_session_id,
                             std::string_view task_id, std::uint64_t counter,
                             std::string_view source) {
  const std::string count = std::to_string(counter);
  return std::string(kind) + "_" +
         digest_id({PROMPT_ID_LABEL, kind, remote_session_id, task_id, count, source});
}

// Accepts text of up to max_chars characters, the limit included, and refuses any NUL byte. Length
// is counted in UTF-8 characters, not bytes: "é" is C3 A9, where C3 counts and A9, a continuation
// byte of the form 10xxxxxx, does not, giving 1. Malformed UTF-8 is not detected here.
tenvora::Result<std::string> interaction_text(std::string_view text, std::size_t max_chars,
                                              std::string_view label) {
  std::size_t chars = 0;
  for (char c : text) {
    if (c == '\0') return fail("invalid local " + std::string(label));
    // Counts characters by their first byte.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  if (chars > max_chars) return fail("invalid local " + std::string(label));
  return std::string(text);
}

// Deadlines are not consulted: a prompt that has expired but has not yet been taken back still
// blocks a new one.
tenvora::Result<void> open_prompt(PersistedRemoteTask& record, std::string_view kind,
                                  std::string id, std::uint64_t expires_at_ms) {
  // A prompt is never replaced under an answer on its way.
  if (record.pending_approval_id || record.pending_interaction_id)
    return fail(kPromptAlreadyPending);
  replace_prompt(record, kind, std::move(id), expires_at_ms);
  return {};
}

void replace_prompt(PersistedRemoteTask& record, std::string_view kind, std::string id,
                    std::uint64_t expires_at_ms) {
  const bool approval = kind == "approval";
  // Clears the opposite sort, so a record never ends up with both. For kind "question", approval
  // is false and the approval fields are dropped; the interaction fields are then overwritten
  // below.
  drop_prompt(record, !approval);
  if (approval) {
    record.pending_approval_id = std::move(id);
    record.pending_approval_expires_at_ms = expires_at_ms;
  } else {
    record.pending_interaction_id = std::move(id);
    record.pending_interaction_kind = std::string(kind);
    record.pending_interaction_expires_at_ms = expires_at_ms;
  }
}

// Clears the id together with its companion fields, since check_task_record rejects a half-filled
// prompt. No consumption key is remembered, unlike in take_expired.
void drop_prompt(PersistedRemoteTask& record, bool approval) {
  if (approval) {
    record.pending_approval_id.reset();
    record.pending_approval_expires_at_ms.reset();
  } else {
    record.pending_interaction_id.reset();
    record.pending_interaction_kind.reset();
    record.pending_interaction_expires_at_ms.reset();
  }
}

boost::asio::awaitable<tenvora::Result<void>> set_pending_interaction(
    tenvora_remote::RemoteCore& core, std::string route_id, std::string remote_session_id,
    std::string task_id, std::string interaction_id, InteractionKind kind,
    std::uint64_t expires_at_ms) {
  // Captures copies because the change is moved into the save and runs from there, not within this
  // statement.
  RecordChange<void> change = [interaction_id, kind, expires_at_ms](PersistedRemoteTask& record) {
    return open_prompt(record, interaction_kind_name(kind), interaction_id, expires_at_ms);
  };
  auto saving = save_task_change(
      core, TaskKey{std::move(route_id), std::move(remote_session_id), std::move(task_id)},
      std::move(change));
  auto saved = co_await std::move(saving);
  co_return saved;
}

// Builds the answer that refuses each sort of prompt: deny, an empty answer, no grant, or no
// approval. Within each object the keys are added in alphabetical order.
std::string fail_safe_wire(ExpiredLocalInput expired) {
  tenvora_remote::protocol::CompactObject object;
  switch (expired) {
    case ExpiredLocalInput::Approval:
      object.text("decision", "deny").text("type", "approval");
      break;
    case ExpiredLocalInput::Question:
      object.text("answer", "").text("type", "question_response");
      break;
    case ExpiredLocalInput::Directory:
      object.flag("granted", false)
          .text("path", "")
          .text("type", "directory_response")
          .flag("writable", false);
      break;
    case ExpiredLocalInput::Plan:
      object.flag("approved", false)
          .text("feedback", kExpiredFeedback)
          .text("mode", "interactive")
          .text("type", "plan_response");
      break;
  }
  return object.finish();
}

boost::asio::awaitable<tenvora::Result<std::optional<ExpiredLocalInput>>> take_expired_input(
    tenvora_remote::RemoteCore& core, std::string route_id, std::string remote_session_id,
    std::string task_id, std::uint64_t now_ms) {
  using Taken = std::optional<ExpiredLocalInput>;
  // A look first, so nothing is saved on the ticks where no prompt has expired.
  auto record = stored_task(core, route_id, remote_session_id, task_id);
  // A failed lookup is passed on as an error, while a missing task or an unexpired prompt gives an
  // empty success.
  if (!record) co_return std::move(record).take_error();
  if (!*record || !has_expired_prompt(**record, now_ms)) co_return Taken();
  // The deadlines are tested again inside the change, because the record may have been altered
  // since the copy was read. If the prompt is gone by then, the result is empty.
  RecordChange<Taken> change = [now_ms](PersistedRemoteTask& record) {
    return take_expired(record, now_ms);
  };
  auto saving = save_task_change<Taken>(
      core, TaskKey{std::move(route_id), std::move(remote_session_id), std::move(task_id)},
      std::move(change));
  auto saved = co_await std::move(saving);
  co_return saved;
}

// Keeps the type of the answer and replaces its content with a refusal, whatever the answer said.
// std::visit needs an overload for each alternative, so a new response type will not compile until
// its refusal is written here.
LocalInteractionResponse fail_safe(LocalInteractionResponse answer) {
  struct Refusal {
    LocalInteractionResponse operator()(const LocalInteractionResponse::Directory&) const {
      return {LocalInteractionResponse::Directory{false}};
    }
    LocalInteractionResponse operator()(const LocalInteractionResponse::Question&) const {
      return {LocalInteractionResponse::Question{""}};
    }
    LocalInteractionResponse operator()(const LocalInteractionResponse::Plan&) const {
      return {LocalInteractionResponse::Plan{false, std::string(kExpiredFeedback)}};
    }
  };
  return std::visit(Refusal{}, answer.value);
}

}  // namespace tenvora_remote_transport
