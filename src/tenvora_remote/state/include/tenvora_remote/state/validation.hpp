#pragma once

#include <set>
#include <string>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/state/persisted_state.hpp"

namespace tenvora_remote {

class SecretStore;

inline constexpr const char* kIdentityMismatch = "Remote identity does not match protected storage";

// The state's three identity fields name this identity.
tenvora::Result<void> validate_identity(const PersistedRemoteState& state,
                                        const IdentityMaterial& identity);

tenvora::Result<void> validate_persisted_device(const PersistedDevice& device,
                                                const IdentityMaterial& identity);

tenvora::Result<void> validate_persisted_task(const PersistedRemoteTask& task,
                                              const std::set<std::string>& route_ids);

// A desktop name (and a phone name): not blank, at most 128 bytes, no control characters.
bool valid_device_name(std::string_view name);

// Everything start-up checks of a loaded state, keychain capabilities included.
tenvora::Result<void> validate_loaded_state(const PersistedRemoteState& state,
                                            const IdentityMaterial& identity, SecretStore& secrets);

}  // namespace tenvora_remote
