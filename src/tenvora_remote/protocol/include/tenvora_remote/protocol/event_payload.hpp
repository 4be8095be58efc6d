/*
 * Models the payload of one event as a closed set of plain structs held in a std::variant, with
 * EventPayload as the wrapper that other code passes around. Choosing a struct chooses the event
 * type, so the type is never stored beside the data and cannot disagree with it. The position in
 * PayloadVariant is part of the contract, because index() is used to look the type up in a table.
 * Nothing here checks field values: a payload can hold empty or overlong text until a validator
 * looks at it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace tenvora_remote::protocol {

// The 32 payloads, in variant order; fields in wire order.
struct TaskCreate {
  // These structs are aggregates, so positional initialisers follow declaration order. Exchanging
  // two string fields would still compile at such a call and silently swap their values.
  std::string task_id;
  std::string content;
  // Each payload needs its own equality: std::variant compares its alternatives with ==, and the
  // defaulted operator of EventPayload would be deleted if one of them lacked it.
  bool operator==(const TaskCreate&) const = default;
};
struct TaskCancel {
  std::string task_id;
  bool operator==(const TaskCancel&) const = default;
};
struct ConversationListRequest {
  std::string request_id;
  std::string before_cursor;
  bool operator==(const ConversationListRequest&) const = default;
};
struct ConversationListSnapshot {
  std::string request_id;
  // Numbers and flags carry initialisers because a default-initialised struct would otherwise hold
  // indeterminate values; strings start empty by themselves.
  std::uint64_t revision = 0;
  // JSON stays as text, so equality is byte for byte: {"a":1} and {"a": 1} compare unequal
  // although they mean the same.
  std::string conversations_json;
  bool has_more = false;
  std::string older_cursor;
  std::string requested_cursor;
  bool operator==(const ConversationListSnapshot&) const = default;
};
struct ConversationListFailed {
  std::string request_id;
  std::string error_code;
  bool operator==(const ConversationListFailed&) const = default;
};
struct ConversationOpen {
  std::string request_id;
  std::string conversation_id;
  std::string before_cursor;
  bool operator==(const ConversationOpen&) const = default;
};
struct ConversationCreate {
  std::string request_id;
  std::string task_id;
  std::string content;
  bool operator==(const ConversationCreate&) const = default;
};
struct ConversationCreated {
  std::string request_id;
  std::string task_id;
  std::string conversation_id;
  bool operator==(const ConversationCreated&) const = default;
};
struct ConversationSnapshot {
  std::string request_id;
  std::string conversation_id;
  std::uint64_t revision = 0;
  bool active = false;
  std::string messages_json;
  bool has_more = false;
  std::string older_cursor;
  std::string requested_cursor;
  bool operator==(const ConversationSnapshot&) const = default;
};
struct ConversationUnavailable {
  std::string request_id;
  std::string conversation_id;
  std::string error_code;
  bool tombstone = false;
  bool operator==(const ConversationUnavailable&) const = default;
};
struct ConversationContinue {
  std::string conversation_id;
  std::string task_id;
  std::string content;
  bool operator==(const ConversationContinue&) const = default;
};
struct MessageDelta {
  std::string task_id;
  std::string stream_id;
  std::string delta;
  bool operator==(const MessageDelta&) const = default;
};
struct MessageCompleted {
  std::string task_id;
  std::string stream_id;
  std::string content;
  bool operator==(const MessageCompleted&) const = default;
};
struct ToolStarted {
  std::string task_id;
  std::string call_id;
  std::string tool_name;
  std::string input_json;
  bool operator==(const ToolStarted&) const = default;
};
struct ToolCompleted {
  std::string task_id;
  std::string call_id;
  bool succeeded = false;
  std::string output_json;
  bool operator==(const ToolCompleted&) const = default;
};
struct ApprovalRequired {
  std::string task_id;
  std::string approval_id;
  std::string tool_name;
  std::string summary;
  std::uint64_t expires_at = 0;
  bool operator==(const ApprovalRequired&) const = default;
};
// The decision lies in the type, not in a field. ApprovalRejected has the same three fields, yet
// an EventPayload holding one never equals one holding the other, since their variant indices are
// 16 and 17.
struct ApprovalApproved {
  std::string task_id;
  std::string approval_id;
  std::string scope;
  bool operator==(const ApprovalApproved&) const = default;
};
struct ApprovalRejected {
  std::string task_id;
  std::string approval_id;
  std::string scope;
  bool operator==(const ApprovalRejected&) const = default;
};
struct DirectoryRequested {
  std::string task_id;
  std::string request_id;
  std::string reason;
  std::string path;
  bool writable = false;
  std::uint64_t expires_at = 0;
  bool operator==(const DirectoryRequested&) const = default;
};
struct DirectoryResponded {
  std::string task_id;
  std::string request_id;
  // Starts as false, so a response whose flag was never set reads as a refusal.
  bool granted = false;
  bool operator==(const DirectoryResponded&) const = default;
};
struct QuestionRequested {
  std::string task_id;
  std::string request_id;
  std::string prompt_json;
  std::uint64_t expires_at = 0;
  bool operator==(const QuestionRequested&) const = default;
};
struct QuestionResponded {
  std::string task_id;
  std::string request_id;
  std::string answer;
  bool operator==(const QuestionResponded&) const = default;
};
struct PlanProposed {
  std::string task_id;
  std::string request_id;
  std::string plan;
  std::uint64_t expires_at = 0;
  bool operator==(const PlanProposed&) const = default;
};
struct PlanResponded {
  std::string task_id;
  std::string request_id;
  bool approved = false;
  std::string feedback;
  bool operator==(const PlanResponded&) const = default;
};
struct ArtifactCreated {
  std::string task_id;
  std::string artifact_id;
  std::string file_name;
  std::string media_type;
  std::uint64_t size = 0;
  std::string sha256;
  std::string download_url;
  std::uint64_t expires_at = 0;
  bool operator==(const ArtifactCreated&) const = default;
};
struct TaskCompleted {
  std::string task_id;
  bool operator==(const TaskCompleted&) const = default;
};
struct TaskFailed {
  std::string task_id;
  std::string error_code;
  std::string safe_message;
  bool operator==(const TaskFailed&) const = default;
};
// Without fields, two values of this type are always equal; the variant index alone tells it from
// DeviceOffline and DeviceBusy.
struct DeviceOnline {
  bool operator==(const DeviceOnline&) const = default;
};
struct DeviceOffline {
  bool operator==(const DeviceOffline&) const = default;
};
struct DeviceBusy {
  bool operator==(const DeviceBusy&) const = default;
};
struct DeviceMetadata {
  std::string device_name;
  std::string platform;
  std::string app_version;
  bool operator==(const DeviceMetadata&) const = default;
};
struct DeviceRevoked {
  std::string revoked_role;
  std::string revoked_key_id;
  bool operator==(const DeviceRevoked&) const = default;
};

using PayloadVariant =
    std::variant<TaskCreate, TaskCancel, ConversationListRequest, ConversationListSnapshot,
                 ConversationListFailed, ConversationOpen, ConversationCreate, ConversationCreated,
                 ConversationSnapshot, ConversationUnavailable, ConversationContinue, MessageDelta,
                 MessageCompleted, ToolStarted, ToolCompleted, ApprovalRequired, ApprovalApproved,
                 ApprovalRejected, DirectoryRequested, DirectoryResponded, QuestionRequested,
                 QuestionResponded, PlanProposed, PlanResponded, ArtifactCreated, TaskCompleted,
                 TaskFailed, DeviceOnline, DeviceOffline, DeviceBusy, DeviceMetadata,
                 DeviceRevoked>;

// The typed payload of an event; its variant index is the type's index in the table.
struct EventPayload {
  // A default-constructed payload holds the first alternative, a TaskCreate with empty strings. It
  // does not mean "no payload"; use std::optional where that has to be expressed.
  PayloadVariant value;

  EventPayload() = default;
  // Implicit, so a payload struct can be passed straight to a function that takes an EventPayload.
  // The constraint keeps the forwarding reference from capturing a non-const EventPayload, which
  // it would match better than the copy constructor does.
  template <typename T>
  requires std::is_constructible_v<PayloadVariant, T&&> EventPayload(T&& payload)
      : value(std::forward<T>(payload)) {}

  // The wire type, for example "task.create".
  std::string_view event_type() const;
  // Runs from 0 for TaskCreate to 31 for DeviceRevoked.
  std::size_t index() const { return value.index(); }

  // Compares the index first and the fields only when both sides hold the same alternative.
  bool operator==(const EventPayload&) const = default;
};

inline constexpr std::size_t kEventTypeCount = std::variant_size_v<PayloadVariant>;
// Stops the build when a payload is added or removed without a look at what depends on the count.
// Reordering slips past it: swapping TaskCreate and TaskCancel still gives 32 but exchanges
// indices 0 and 1.
static_assert(kEventTypeCount == 32);

}  // namespace tenvora_remote::protocol
