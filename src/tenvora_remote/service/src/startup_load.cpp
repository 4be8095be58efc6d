/*
 * Reads the identity from the secret store and the state from disk before deciding whether to
 * create either. A failed read therefore returns its error before anything has been generated or
 * saved. A state found on disk is checked against the identity, while a missing one is replaced by
 * a fresh state that is saved before it is returned.
 */
#include "startup_load.hpp"

#include "tenvora_remote/state/validation.hpp"

namespace tenvora_remote {

tenvora::Result<LoadedRemote> load_remote(const std::filesystem::path& path,
                                          std::shared_ptr<FileSteps> steps, SecretStore& secrets) {
  auto store = std::make_shared<FileRemoteStateStore>(path, std::move(steps));
  auto stored = secrets.load_identity();
  if (!stored) return std::move(stored).take_error();
  auto loaded = store->load();
  if (!loaded) return std::move(loaded).take_error();

  if (!stored->has_value()) {
    if (loaded->has_value()) return tenvora::fail(kIdentityMismatch);
    IdentityMaterial made = IdentityMaterial::generate();
    // Saved before the state that names it: a stop in between leaves an identity without a state,
    // which the next start accepts, while the reverse order would end in kIdentityMismatch.
    if (auto saved = secrets.save_identity(made); !saved) return std::move(saved).take_error();
    stored->emplace(std::move(made));
  }
  IdentityMaterial identity = std::move(**stored);

  PersistedRemoteState state;
  if (loaded->has_value()) {
    state = std::move(**loaded);
    if (auto valid = validate_loaded_state(state, identity, secrets); !valid)
      return std::move(valid).take_error();
  } else {
    state = PersistedRemoteState::fresh(identity);
    if (auto saved = store->save(state); !saved) return std::move(saved).take_error();
  }
  return LoadedRemote{std::move(store), std::move(identity), std::move(state)};
}

}  // namespace tenvora_remote
