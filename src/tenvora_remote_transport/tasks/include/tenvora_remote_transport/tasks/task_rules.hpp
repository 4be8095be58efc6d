#pragma once

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

// What a task record must keep for remote.json to load again, checked once for every change.
namespace tenvora_remote_transport {

inline constexpr const char* kTaskUnavailable = "Remote task is unavailable";
inline constexpr const char* kPromptAlreadyPending =
    "Remote task already has a pending interaction";
inline constexpr const char* kInvalidPendingApproval = "invalid pending Remote approval";
inline constexpr const char* kInvalidPendingInteraction = "invalid pending Remote interaction";

// Success, or the first broken rule: a completed record holds no prompt ("Remote task is
// unavailable"), one prompt at a time, a prompt's id a wire id with its kind and expiry, and then
// every rule the loader applies to a record of its own route.
tenvora::Result<void> check_task_record(const tenvora_remote::PersistedRemoteTask& record);

}  // namespace tenvora_remote_transport
