#pragma once

#include <filesystem>
#include <memory>

#include "tenvora/result.hpp"
#include "tenvora_remote/identity.hpp"
#include "tenvora_remote/secrets/secret_store.hpp"
#include "tenvora_remote/state/file_steps.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace tenvora_remote {

// What start-up reads before the core can be built.
struct LoadedRemote {
  std::shared_ptr<FileRemoteStateStore> store;
  IdentityMaterial identity;
  PersistedRemoteState state;
};

// The identity and the checked state, blocking on the keychain and the disk. The identity is
// made (and stored) only on a first start: never while remote.json names one, so a keychain
// that hides its items cannot replace it.
tenvora::Result<LoadedRemote> load_remote(const std::filesystem::path& path,
                                          std::shared_ptr<FileSteps> steps, SecretStore& secrets);

}  // namespace tenvora_remote
