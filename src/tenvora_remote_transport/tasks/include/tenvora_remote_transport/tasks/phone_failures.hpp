#pragma once

#include <string>

#include "tenvora_remote/protocol/event_payload.hpp"

// Every failure the phone is told of, by name: its code and, for a task, the words it shows.
namespace tenvora_remote_transport {

struct PhoneFailure {
  const char* code;
  const char* message;  // empty for a request's failure, which carries a code only
};

namespace phone_failure {

inline constexpr PhoneFailure kDesktopBusy{"desktop_busy",
                                           "The desktop is already running several remote tasks."};
inline constexpr PhoneFailure kRemoteCapacityReached{
    "remote_capacity_reached",
    "The desktop is already handling the maximum number of remote tasks."};
inline constexpr PhoneFailure kDesktopRestarted{"desktop_restarted",
                                                "The desktop restarted. Please retry the task."};
inline constexpr PhoneFailure kTaskCancelled{"task_cancelled", "The task was cancelled."};
inline constexpr PhoneFailure kLocalRuntimeFailed{"local_runtime_failed",
                                                  "The desktop task failed."};
// The same code when the job itself, not the turn, could not go on.
inline constexpr PhoneFailure kLocalRuntimeStopped{"local_runtime_failed",
                                                   "The desktop task could not continue."};
inline constexpr PhoneFailure kConversationContinueFailed{
    "conversation_continue_failed", "The desktop conversation could not be continued."};
inline constexpr PhoneFailure kConversationMonitorTimeout{
    "conversation_monitor_timeout",
    "The desktop conversation is still running; reopen it to refresh progress."};
inline constexpr PhoneFailure kConversationUnavailable{
    "conversation_unavailable", "The desktop conversation is no longer available."};
inline constexpr PhoneFailure kConversationNotFound{"conversation_not_found", ""};
inline constexpr PhoneFailure kConversationListUnavailable{"conversation_list_unavailable", ""};

}  // namespace phone_failure

// "task.failed" for the task with that failure.
inline tenvora_remote::protocol::TaskFailed task_failed(std::string task_id,
                                                        const PhoneFailure& failure) {
  return {std::move(task_id), failure.code, failure.message};
}

}  // namespace tenvora_remote_transport
