/*
 * Describes at compile time how each payload struct maps to the wire: its type string and a tuple
 * that pairs JSON keys with member pointers. The codec walks these tuples with std::apply to build
 * its key lists, write values and read them back, so one entry here serves all three uses. Tuple
 * order sets the order of members in the encoded text and the order in which fields are read;
 * decoding looks members up by key and accepts them in whatever order they arrive. Every key
 * listed is mandatory, and keys that are not listed are refused.
 */
#pragma once

#include <string_view>
#include <tuple>

#include "tenvora_remote/protocol/event_payload.hpp"

namespace tenvora_remote::protocol::detail {

// M is the member's type and picks the read_value and write_value overload: std::string,
// std::uint64_t or bool. The pointer names a member, not an object, so one constexpr Field works
// for every instance of T.
template <typename T, typename M>
struct Field {
  std::string_view key;
  M T::*member;
};

// Declared without a definition, so a payload type lacking a specialisation fails to compile
// instead of travelling without a type string.
template <typename T>
struct PayloadTraits;

template <>
struct PayloadTraits<TaskCreate> {
  static constexpr std::string_view type = "task.create";
  // If both members fail to read, the error for task_id is the one returned, because it comes
  // first in the tuple.
  static constexpr auto fields =
      std::make_tuple(Field<TaskCreate, std::string>{"task_id", &TaskCreate::task_id},
                      Field<TaskCreate, std::string>{"content", &TaskCreate::content});
};
template <>
struct PayloadTraits<TaskCancel> {
  static constexpr std::string_view type = "task.cancel";
  // make_tuple is needed even for a single field, since std::apply expects a tuple.
  static constexpr auto fields =
      std::make_tuple(Field<TaskCancel, std::string>{"task_id", &TaskCancel::task_id});
};
// before_cursor has to be present even when the sender has no position to page from; leaving the
// key out fails the key count.
template <>
struct PayloadTraits<ConversationListRequest> {
  static constexpr std::string_view type = "conversation.list.request";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationListRequest, std::string>{"request_id",
                                                  &ConversationListRequest::request_id},
      Field<ConversationListRequest, std::string>{"before_cursor",
                                                  &ConversationListRequest::before_cursor});
};
// Six fields on top of the six common keys make twelve members. conversations_json is a string
// that itself holds JSON, so its quotes are escaped once more on the wire: [{"a":1}] is sent as
// "[{\"a\":1}]".
template <>
struct PayloadTraits<ConversationListSnapshot> {
  static constexpr std::string_view type = "conversation.list.snapshot";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationListSnapshot, std::string>{"request_id",
                                                   &ConversationListSnapshot::request_id},
      Field<ConversationListSnapshot, std::uint64_t>{"revision",
                                                     &ConversationListSnapshot::revision},
      Field<ConversationListSnapshot, std::string>{"conversations_json",
                                                   &ConversationListSnapshot::conversations_json},
      Field<ConversationListSnapshot, bool>{"has_more", &ConversationListSnapshot::has_more},
      Field<ConversationListSnapshot, std::string>{"older_cursor",
                                                   &ConversationListSnapshot::older_cursor},
      Field<ConversationListSnapshot, std::string>{"requested_cursor",
                                                   &ConversationListSnapshot::requested_cursor});
};
// Carries a code and no descriptive text, so whatever a user is shown has to be derived from
// error_code.
template <>
struct PayloadTraits<ConversationListFailed> {
  static constexpr std::string_view type = "conversation.list.failed";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationListFailed, std::string>{"request_id", &ConversationListFailed::request_id},
      Field<ConversationListFailed, std::string>{"error_code",
                                                 &ConversationListFailed::error_code});
};
// Same paging key as the list request, with conversation_id added; nine members in all.
template <>
struct PayloadTraits<ConversationOpen> {
  static constexpr std::string_view type = "conversation.open";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationOpen, std::string>{"request_id", &ConversationOpen::request_id},
      Field<ConversationOpen, std::string>{"conversation_id", &ConversationOpen::conversation_id},
      Field<ConversationOpen, std::string>{"before_cursor", &ConversationOpen::before_cursor});
};
// Has a request_id and a task_id but no conversation_id, which first appears in
// ConversationCreated.
template <>
struct PayloadTraits<ConversationCreate> {
  static constexpr std::string_view type = "conversation.create";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationCreate, std::string>{"request_id", &ConversationCreate::request_id},
      Field<ConversationCreate, std::string>{"task_id", &ConversationCreate::task_id},
      Field<ConversationCreate, std::string>{"content", &ConversationCreate::content});
};
// Repeats the two ids found in ConversationCreate next to the new conversation_id, which lets a
// receiver match the answer to its request.
template <>
struct PayloadTraits<ConversationCreated> {
  static constexpr std::string_view type = "conversation.created";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationCreated, std::string>{"request_id", &ConversationCreated::request_id},
      Field<ConversationCreated, std::string>{"task_id", &ConversationCreated::task_id},
      Field<ConversationCreated, std::string>{"conversation_id",
                                              &ConversationCreated::conversation_id});
};
// Eight fields give fourteen members, as many as artifact.created. messages_json is nested JSON
// text like the conversation list, so escaping counts towards the event size limit.
template <>
struct PayloadTraits<ConversationSnapshot> {
  static constexpr std::string_view type = "conversation.snapshot";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationSnapshot, std::string>{"request_id", &ConversationSnapshot::request_id},
      Field<ConversationSnapshot, std::string>{"conversation_id",
                                               &ConversationSnapshot::conversation_id},
      Field<ConversationSnapshot, std::uint64_t>{"revision", &ConversationSnapshot::revision},
      Field<ConversationSnapshot, bool>{"active", &ConversationSnapshot::active},
      Field<ConversationSnapshot, std::string>{"messages_json",
                                               &ConversationSnapshot::messages_json},
      Field<ConversationSnapshot, bool>{"has_more", &ConversationSnapshot::has_more},
      Field<ConversationSnapshot, std::string>{"older_cursor", &ConversationSnapshot::older_cursor},
      Field<ConversationSnapshot, std::string>{"requested_cursor",
                                               &ConversationSnapshot::requested_cursor});
};
// Both error_code and tombstone must be sent: a missing tombstone is an error, not a false.
template <>
struct PayloadTraits<ConversationUnavailable> {
  static constexpr std::string_view type = "conversation.unavailable";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationUnavailable, std::string>{"request_id",
                                                  &ConversationUnavailable::request_id},
      Field<ConversationUnavailable, std::string>{"conversation_id",
                                                  &ConversationUnavailable::conversation_id},
      Field<ConversationUnavailable, std::string>{"error_code",
                                                  &ConversationUnavailable::error_code},
      Field<ConversationUnavailable, bool>{"tombstone", &ConversationUnavailable::tombstone});
};
// There is no request_id here; conversation_id and task_id are the ids a receiver has to go by.
template <>
struct PayloadTraits<ConversationContinue> {
  static constexpr std::string_view type = "conversation.continue";
  static constexpr auto fields = std::make_tuple(
      Field<ConversationContinue, std::string>{"conversation_id",
                                               &ConversationContinue::conversation_id},
      Field<ConversationContinue, std::string>{"task_id", &ConversationContinue::task_id},
      Field<ConversationContinue, std::string>{"content", &ConversationContinue::content});
};
// Shares task_id and stream_id with message.completed, so pieces and final text can be tied to the
// same stream. No sequence number is carried, so the payload alone cannot show a lost or reordered
// piece.
template <>
struct PayloadTraits<MessageDelta> {
  static constexpr std::string_view type = "message.delta";
  static constexpr auto fields =
      std::make_tuple(Field<MessageDelta, std::string>{"task_id", &MessageDelta::task_id},
                      Field<MessageDelta, std::string>{"stream_id", &MessageDelta::stream_id},
                      Field<MessageDelta, std::string>{"delta", &MessageDelta::delta});
};
// Uses the key content where the delta uses delta, so the two types cannot be mistaken for each
// other even by their key sets.
template <>
struct PayloadTraits<MessageCompleted> {
  static constexpr std::string_view type = "message.completed";
  static constexpr auto fields = std::make_tuple(
      Field<MessageCompleted, std::string>{"task_id", &MessageCompleted::task_id},
      Field<MessageCompleted, std::string>{"stream_id", &MessageCompleted::stream_id},
      Field<MessageCompleted, std::string>{"content", &MessageCompleted::content});
};
// input_json is kept as text: the codec never turns it into a JSON value of the event, it just
// escapes and unescapes the string.
template <>
struct PayloadTraits<ToolStarted> {
  static constexpr std::string_view type = "tool.started";
  static constexpr auto fields =
      std::make_tuple(Field<ToolStarted, std::string>{"task_id", &ToolStarted::task_id},
                      Field<ToolStarted, std::string>{"call_id", &ToolStarted::call_id},
                      Field<ToolStarted, std::string>{"tool_name", &ToolStarted::tool_name},
                      Field<ToolStarted, std::string>{"input_json", &ToolStarted::input_json});
};
template <>
struct PayloadTraits<ToolCompleted> {
  static constexpr std::string_view type = "tool.completed";
  static constexpr auto fields = std::make_tuple(
      Field<ToolCompleted, std::string>{"task_id", &ToolCompleted::task_id},
      Field<ToolCompleted, std::string>{"call_id", &ToolCompleted::call_id},
      Field<ToolCompleted, bool>{"succeeded", &ToolCompleted::succeeded},
      Field<ToolCompleted, std::string>{"output_json", &ToolCompleted::output_json});
};
// expires_at is read as an integer here and compared with the common created_at during validation,
// after all fields have been read.
template <>
struct PayloadTraits<ApprovalRequired> {
  static constexpr std::string_view type = "approval.required";
  static constexpr auto fields = std::make_tuple(
      Field<ApprovalRequired, std::string>{"task_id", &ApprovalRequired::task_id},
      Field<ApprovalRequired, std::string>{"approval_id", &ApprovalRequired::approval_id},
      Field<ApprovalRequired, std::string>{"tool_name", &ApprovalRequired::tool_name},
      Field<ApprovalRequired, std::string>{"summary", &ApprovalRequired::summary},
      Field<ApprovalRequired, std::uint64_t>{"expires_at", &ApprovalRequired::expires_at});
};
// The scope is sent as text although validation accepts a single word; another word still decodes
// as a field and is turned down afterwards by validate.
template <>
struct PayloadTraits<ApprovalApproved> {
  static constexpr std::string_view type = "approval.approved";
  static constexpr auto fields = std::make_tuple(
      Field<ApprovalApproved, std::string>{"task_id", &ApprovalApproved::task_id},
      Field<ApprovalApproved, std::string>{"approval_id", &ApprovalApproved::approval_id},
      Field<ApprovalApproved, std::string>{"scope", &ApprovalApproved::scope});
};
// Has the same keys as approval.approved, so the key check cannot tell them apart; the type string
// and the scope rule do.
template <>
struct PayloadTraits<ApprovalRejected> {
  static constexpr std::string_view type = "approval.rejected";
  static constexpr auto fields = std::make_tuple(
      Field<ApprovalRejected, std::string>{"task_id", &ApprovalRejected::task_id},
      Field<ApprovalRejected, std::string>{"approval_id", &ApprovalRejected::approval_id},
      Field<ApprovalRejected, std::string>{"scope", &ApprovalRejected::scope});
};
// reason and path are optional in content but not as keys: an event without a path member is
// refused before its values are looked at.
template <>
struct PayloadTraits<DirectoryRequested> {
  static constexpr std::string_view type = "directory.requested";
  static constexpr auto fields = std::make_tuple(
      Field<DirectoryRequested, std::string>{"task_id", &DirectoryRequested::task_id},
      Field<DirectoryRequested, std::string>{"request_id", &DirectoryRequested::request_id},
      Field<DirectoryRequested, std::string>{"reason", &DirectoryRequested::reason},
      Field<DirectoryRequested, std::string>{"path", &DirectoryRequested::path},
      Field<DirectoryRequested, bool>{"writable", &DirectoryRequested::writable},
      Field<DirectoryRequested, std::uint64_t>{"expires_at", &DirectoryRequested::expires_at});
};
// Answers with a flag alone and does not repeat the path, so the receiver has to look the request
// up by request_id.
template <>
struct PayloadTraits<DirectoryResponded> {
  static constexpr std::string_view type = "directory.responded";
  static constexpr auto fields = std::make_tuple(
      Field<DirectoryResponded, std::string>{"task_id", &DirectoryResponded::task_id},
      Field<DirectoryResponded, std::string>{"request_id", &DirectoryResponded::request_id},
      Field<DirectoryResponded, bool>{"granted", &DirectoryResponded::granted});
};
// prompt_json must hold the text of a JSON object, a rule applied in validation; reading the field
// only requires a string.
template <>
struct PayloadTraits<QuestionRequested> {
  static constexpr std::string_view type = "question.requested";
  static constexpr auto fields = std::make_tuple(
      Field<QuestionRequested, std::string>{"task_id", &QuestionRequested::task_id},
      Field<QuestionRequested, std::string>{"request_id", &QuestionRequested::request_id},
      Field<QuestionRequested, std::string>{"prompt_json", &QuestionRequested::prompt_json},
      Field<QuestionRequested, std::uint64_t>{"expires_at", &QuestionRequested::expires_at});
};
// answer is a plain string, unlike the prompt it belongs to, and is not parsed as JSON.
template <>
struct PayloadTraits<QuestionResponded> {
  static constexpr std::string_view type = "question.responded";
  static constexpr auto fields = std::make_tuple(
      Field<QuestionResponded, std::string>{"task_id", &QuestionResponded::task_id},
      Field<QuestionResponded, std::string>{"request_id", &QuestionResponded::request_id},
      Field<QuestionResponded, std::string>{"answer", &QuestionResponded::answer});
};
// Takes the same four-part shape as question.requested: two ids, a body and an expiry, ten members
// with the common ones.
template <>
struct PayloadTraits<PlanProposed> {
  static constexpr std::string_view type = "plan.proposed";
  static constexpr auto fields =
      std::make_tuple(Field<PlanProposed, std::string>{"task_id", &PlanProposed::task_id},
                      Field<PlanProposed, std::string>{"request_id", &PlanProposed::request_id},
                      Field<PlanProposed, std::string>{"plan", &PlanProposed::plan},
                      Field<PlanProposed, std::uint64_t>{"expires_at", &PlanProposed::expires_at});
};
// approved and feedback are independent, so a plan can be accepted with remarks or refused without
// a matching rule failing.
template <>
struct PayloadTraits<PlanResponded> {
  static constexpr std::string_view type = "plan.responded";
  static constexpr auto fields =
      std::make_tuple(Field<PlanResponded, std::string>{"task_id", &PlanResponded::task_id},
                      Field<PlanResponded, std::string>{"request_id", &PlanResponded::request_id},
                      Field<PlanResponded, bool>{"approved", &PlanResponded::approved},
                      Field<PlanResponded, std::string>{"feedback", &PlanResponded::feedback});
};
// Fields are read with size before sha256, while validation tests sha256 before size, so which of
// two bad values is reported depends on the stage that catches them. The artifact's bytes are not
// part of the event, just a download_url and the data needed to check the result.
template <>
struct PayloadTraits<ArtifactCreated> {
  static constexpr std::string_view type = "artifact.created";
  static constexpr auto fields = std::make_tuple(
      Field<ArtifactCreated, std::string>{"task_id", &ArtifactCreated::task_id},
      Field<ArtifactCreated, std::string>{"artifact_id", &ArtifactCreated::artifact_id},
      Field<ArtifactCreated, std::string>{"file_name", &ArtifactCreated::file_name},
      Field<ArtifactCreated, std::string>{"media_type", &ArtifactCreated::media_type},
      Field<ArtifactCreated, std::uint64_t>{"size", &ArtifactCreated::size},
      Field<ArtifactCreated, std::string>{"sha256", &ArtifactCreated::sha256},
      Field<ArtifactCreated, std::string>{"download_url", &ArtifactCreated::download_url},
      Field<ArtifactCreated, std::uint64_t>{"expires_at", &ArtifactCreated::expires_at});
};
// Identical in shape to task.cancel; the type string is what separates a finished task from a
// request to stop one.
template <>
struct PayloadTraits<TaskCompleted> {
  static constexpr std::string_view type = "task.completed";
  static constexpr auto fields =
      std::make_tuple(Field<TaskCompleted, std::string>{"task_id", &TaskCompleted::task_id});
};
// error_code has a strict character set for programs to compare, while safe_message is free text
// of up to 2048.
template <>
struct PayloadTraits<TaskFailed> {
  static constexpr std::string_view type = "task.failed";
  static constexpr auto fields =
      std::make_tuple(Field<TaskFailed, std::string>{"task_id", &TaskFailed::task_id},
                      Field<TaskFailed, std::string>{"error_code", &TaskFailed::error_code},
                      Field<TaskFailed, std::string>{"safe_message", &TaskFailed::safe_message});
};
// With an empty tuple the folds over the fields do nothing, so the event consists of exactly the
// six common members, and one extra key makes it invalid.
template <>
struct PayloadTraits<DeviceOnline> {
  static constexpr std::string_view type = "device.online";
  static constexpr auto fields = std::make_tuple();
};
// Nothing but the type string sets this apart from device.online, so the state itself is carried
// by the type.
template <>
struct PayloadTraits<DeviceOffline> {
  static constexpr std::string_view type = "device.offline";
  static constexpr auto fields = std::make_tuple();
};
// A separate type and not a flag on device.online, which means a receiver handles it as its own
// variant alternative.
template <>
struct PayloadTraits<DeviceBusy> {
  static constexpr std::string_view type = "device.busy";
  static constexpr auto fields = std::make_tuple();
};
// All three values are strings, app_version included, so versions such as 1.10 and 1.1 stay
// distinct.
template <>
struct PayloadTraits<DeviceMetadata> {
  static constexpr std::string_view type = "device.metadata";
  static constexpr auto fields = std::make_tuple(
      Field<DeviceMetadata, std::string>{"device_name", &DeviceMetadata::device_name},
      Field<DeviceMetadata, std::string>{"platform", &DeviceMetadata::platform},
      Field<DeviceMetadata, std::string>{"app_version", &DeviceMetadata::app_version});
};
// The role is sent beside the key id and each is validated alone; no rule here checks that the key
// belongs to that role.
template <>
struct PayloadTraits<DeviceRevoked> {
  static constexpr std::string_view type = "device.revoked";
  static constexpr auto fields = std::make_tuple(
      Field<DeviceRevoked, std::string>{"revoked_role", &DeviceRevoked::revoked_role},
      Field<DeviceRevoked, std::string>{"revoked_key_id", &DeviceRevoked::revoked_key_id});
};

}  // namespace tenvora_remote::protocol::detail
