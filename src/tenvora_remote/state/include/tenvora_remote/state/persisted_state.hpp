#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/persisted_device.hpp"

namespace tenvora_remote {

inline constexpr std::uint8_t kRemoteStateSchemaVersion = 3;

// One task the phone started on this desktop; fields in the order their keys are written.
struct PersistedRemoteTask {
  std::string route_id;
  std::string task_id;
  std::string remote_session_id;
  std::string local_session_id;
  std::uint64_t created_at_ms = 0;
  bool completed = false;
  std::optional<std::string> pending_approval_id;
  std::optional<std::uint64_t> pending_approval_expires_at_ms;
  std::vector<std::string> consumed_approval_ids;
  std::optional<std::string> pending_interaction_id;
  std::optional<std::string> pending_interaction_kind;
  std::optional<std::uint64_t> pending_interaction_expires_at_ms;
  std::vector<std::string> consumed_interaction_ids;

  bool operator==(const PersistedRemoteTask&) const = default;
};

// Everything of remote access that survives a restart and is not secret.
struct PersistedRemoteState {
  std::uint8_t schema_version = kRemoteStateSchemaVersion;
  bool enabled = true;
  std::string desktop_id;
  std::string identity_public_key;
  std::string exchange_public_key;
  std::vector<PersistedDevice> devices;
  std::vector<PersistedRemoteTask> tasks;

  bool operator==(const PersistedRemoteState&) const = default;

  // A desktop with nothing paired and remote access on.
  static PersistedRemoteState fresh(const IdentityMaterial& identity);
};

}  // namespace tenvora_remote
