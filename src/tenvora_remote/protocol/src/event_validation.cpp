/*
 * Decides whether an event's values are acceptable, whichever way the event was built.
 * RemoteEvent::validate checks the common fields first and then visits the payload, where overload
 * resolution picks the check function for its type. Each check runs its rules in order and returns
 * the first failure, leaning on the shared helpers for ids, revisions and error codes. created_at
 * is handed to every check, since payloads with an expiry are judged against it. No state is kept
 * and nothing is modified.
 */
#include "tenvora_remote/base64url.hpp"
#include "tenvora_remote/identifiers.hpp"
#include "tenvora_remote/protocol/json.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote/protocol/validation_rules.hpp"
#include "tenvora_remote/protocol/wire.hpp"

namespace tenvora_remote::protocol {
namespace {

using tenvora::fail;
using Check = tenvora::Result<void>;

// Stops at the first failing rule, so each type's rules read top to bottom in check order.
#define TRY_RULE(expr)                    \
  do {                                    \
    if (auto r_ = (expr); !r_) return r_; \
  } while (false)

// Takes pointers so that the strings are not copied into the list. The key goes along to safe_id
// with each value, and the first bad id ends the loop.
Check ids(std::initializer_list<std::pair<std::string_view, const std::string*>> fields) {
  for (auto [key, value] : fields) TRY_RULE(safe_id(*value, key));
  return {};
}

Check revision(std::uint64_t value) {
  if (!wire_integer(value)) return fail("invalid conversation revision");
  return {};
}

// Accepts 1 to 64 characters from a-z, 0-9 and underscore: "not_found" passes, "Not-found" fails
// on both N and the hyphen. The caller supplies the failure text, so the same rule can report
// different messages.
Check error_code(std::string_view code, std::string_view message) {
  bool ok = !code.empty() && code.size() <= 64;
  for (char c : code) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) return fail(std::string(message));
  return {};
}

// std::visit needs a viable check for every variant alternative, so a new payload type does not
// compile until it has one. The second parameter is left unnamed where a payload has no expiry.
Check check(const TaskCreate& p, std::uint64_t) {
  TRY_RULE(safe_id(p.task_id, "task_id"));
  return validate_content(p.content, 32768, "task content");
}
Check check(const TaskCancel& p, std::uint64_t) {
  return safe_id(p.task_id, "task_id");
}
Check check(const ConversationListRequest& p, std::uint64_t) {
  TRY_RULE(safe_id(p.request_id, "request_id"));
  return validate_cursor(p.before_cursor);
}
// has_more takes part in no rule, so both values pass with whatever cursors validate_cursor
// accepts.
Check check(const ConversationListSnapshot& p, std::uint64_t) {
  TRY_RULE(safe_id(p.request_id, "request_id"));
  TRY_RULE(revision(p.revision));
  TRY_RULE(validate_json_text(p.conversations_json, "conversation list"));
  TRY_RULE(validate_cursor(p.older_cursor));
  return validate_cursor(p.requested_cursor);
}
Check check(const ConversationListFailed& p, std::uint64_t) {
  TRY_RULE(safe_id(p.request_id, "request_id"));
  return error_code(p.error_code, "invalid conversation error code");
}
// Both ids are checked before the cursor, so a bad id is the one reported when several values are
// wrong.
Check check(const ConversationOpen& p, std::uint64_t) {
  TRY_RULE(ids({{"request_id", &p.request_id}, {"conversation_id", &p.conversation_id}}));
  return validate_cursor(p.before_cursor);
}
// Content has the same 32768 limit as in TaskCreate and ConversationContinue; raising one alone
// would make the three ways of submitting content differ.
Check check(const ConversationCreate& p, std::uint64_t) {
  TRY_RULE(ids({{"request_id", &p.request_id}, {"task_id", &p.task_id}}));
  return validate_content(p.content, 32768, "conversation content");
}
Check check(const ConversationCreated& p, std::uint64_t) {
  return ids({{"request_id", &p.request_id},
              {"task_id", &p.task_id},
              {"conversation_id", &p.conversation_id}});
}
// Revision is checked ahead of the message text, which puts the cheap integer test before the work
// on a possibly long string.
Check check(const ConversationSnapshot& p, std::uint64_t) {
  TRY_RULE(ids({{"request_id", &p.request_id}, {"conversation_id", &p.conversation_id}}));
  TRY_RULE(revision(p.revision));
  TRY_RULE(validate_json_text(p.messages_json, "conversation messages"));
  TRY_RULE(validate_cursor(p.older_cursor));
  return validate_cursor(p.requested_cursor);
}
// tombstone is not tied to the error code; either value passes with a well-formed code.
Check check(const ConversationUnavailable& p, std::uint64_t) {
  TRY_RULE(ids({{"request_id", &p.request_id}, {"conversation_id", &p.conversation_id}}));
  return error_code(p.error_code, "invalid conversation error code");
}
Check check(const ConversationContinue& p, std::uint64_t) {
  TRY_RULE(ids({{"conversation_id", &p.conversation_id}, {"task_id", &p.task_id}}));
  return validate_content(p.content, 32768, "conversation content");
}
// A delta may be up to 16384, a third of the 49152 allowed for the completed message below.
Check check(const MessageDelta& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"stream_id", &p.stream_id}}));
  return validate_content(p.delta, 16384, "stream delta");
}
Check check(const MessageCompleted& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"stream_id", &p.stream_id}}));
  return validate_content(p.content, 49152, "message content");
}
// The tool name is checked before input_json, so an unacceptable name is reported even if the
// input is bad too.
Check check(const ToolStarted& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"call_id", &p.call_id}}));
  TRY_RULE(validate_tool_name(p.tool_name));
  return validate_json_text(p.input_json, "tool input");
}
Check check(const ToolCompleted& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"call_id", &p.call_id}}));
  return validate_json_text(p.output_json, "tool output");
}
// expires_at is judged relative to the event's own created_at, not to the clock at the time of the
// check.
Check check(const ApprovalRequired& p, std::uint64_t created_at) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"approval_id", &p.approval_id}}));
  TRY_RULE(validate_tool_name(p.tool_name));
  TRY_RULE(validate_content(p.summary, 4096, "approval summary"));
  return validate_expiry(created_at, p.expires_at, "approval expiry");
}
// "once" is the sole scope accepted, compared exactly, so "Once" or an empty scope fails.
Check check(const ApprovalApproved& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"approval_id", &p.approval_id}}));
  if (p.scope != "once") return fail("invalid Remote approval scope");
  return {};
}
// A rejection has its own fixed scope, "deny"; sending "once" here fails, which keeps the two
// answers from being mixed up.
Check check(const ApprovalRejected& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"approval_id", &p.approval_id}}));
  if (p.scope != "deny") return fail("invalid Remote rejection scope");
  return {};
}
// Reason and path go through the optional-content rule, unlike the summary of an approval, which
// uses the required one.
Check check(const DirectoryRequested& p, std::uint64_t created_at) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}}));
  TRY_RULE(validate_optional_content(p.reason, "directory reason"));
  TRY_RULE(validate_optional_content(p.path, "directory path"));
  return validate_expiry(created_at, p.expires_at, "directory request expiry");
}
Check check(const DirectoryResponded& p, std::uint64_t) {
  return ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}});
}
Check check(const QuestionRequested& p, std::uint64_t created_at) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}}));
  TRY_RULE(validate_json_text(p.prompt_json, "question prompt"));
  // Parsed again because the prompt must be an object: text such as [1] is valid JSON but is
  // refused here.
  if (auto parsed = parse_json(p.prompt_json); !parsed || !parsed->is_object()) {
    return fail("invalid Remote question prompt");
  }
  return validate_expiry(created_at, p.expires_at, "question request expiry");
}
Check check(const QuestionResponded& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}}));
  return validate_optional_content(p.answer, "question answer");
}
Check check(const PlanProposed& p, std::uint64_t created_at) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}}));
  TRY_RULE(validate_content(p.plan, 16384, "plan"));
  return validate_expiry(created_at, p.expires_at, "plan request expiry");
}
// approved is not looked at, so feedback is held to the same rule whether the plan was accepted or
// turned down.
Check check(const PlanResponded& p, std::uint64_t) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"request_id", &p.request_id}}));
  return validate_optional_content(p.feedback, "plan feedback");
}
Check check(const ArtifactCreated& p, std::uint64_t created_at) {
  TRY_RULE(ids({{"task_id", &p.task_id}, {"artifact_id", &p.artifact_id}}));
  TRY_RULE(validate_file_name(p.file_name));
  TRY_RULE(validate_media_type(p.media_type));
  // The hash travels as base64 text and must pass as a 32-byte value, the length of a SHA-256
  // digest.
  if (!validate_b64<32>(p.sha256)) return fail("invalid Remote artifact hash");
  TRY_RULE(validate_download_url(p.download_url));
  // The limit is inclusive: a size equal to kMaxArtifactSize passes, and so does zero.
  if (p.size > kMaxArtifactSize) return fail("invalid Remote artifact size");
  return validate_expiry(created_at, p.expires_at, "artifact expiry");
}
Check check(const TaskCompleted& p, std::uint64_t) {
  return safe_id(p.task_id, "task_id");
}
Check check(const TaskFailed& p, std::uint64_t) {
  TRY_RULE(safe_id(p.task_id, "task_id"));
  TRY_RULE(error_code(p.error_code, "invalid Remote task failure"));
  return validate_content(p.safe_message, 2048, "task failure");
}
// Device states without fields have nothing to check, but std::visit still needs their overloads.
Check check(const DeviceOnline&, std::uint64_t) {
  return {};
}
Check check(const DeviceOffline&, std::uint64_t) {
  return {};
}
Check check(const DeviceBusy&, std::uint64_t) {
  return {};
}
// Platform names are matched exactly and in lower case, so "iOS" is refused. Supporting another
// platform means extending this comparison.
Check check(const DeviceMetadata& p, std::uint64_t) {
  TRY_RULE(validate_device_name(p.device_name));
  if (p.platform != "ios" && p.platform != "android" && p.platform != "windows" &&
      p.platform != "macos") {
    return fail("invalid Remote device platform");
  }
  if (!valid_app_version(p.app_version)) return fail("invalid Remote app version");
  return {};
}
// The key id must pass as a 16-byte base64 value, half the length required of an artifact hash.
Check check(const DeviceRevoked& p, std::uint64_t) {
  if (p.revoked_role != "mobile" && p.revoked_role != "desktop") {
    return fail("invalid Remote revoked role");
  }
  if (!validate_b64<16>(p.revoked_key_id)) return fail("invalid Remote revoked key");
  return {};
}

}  // namespace

// created_at is checked before the visit because the expiry rules in the payload checks build on
// it.
tenvora::Result<void> RemoteEvent::validate() const {
  TRY_RULE(ids({{"event_id", &event_id}, {"device_id", &device_id}, {"session_id", &session_id}}));
  if (!wire_integer(created_at)) return fail("invalid Remote event timestamp");
  return std::visit([this](const auto& p) { return check(p, created_at); }, payload.value);
}

}  // namespace tenvora_remote::protocol
