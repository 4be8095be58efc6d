/*
 * Swaps in a saved state and makes changes that count before they are saved. The two meet in
 * `unsaved`: a change made here is listed there, and each swap applies it again until a save has
 * carried it.
 */
#include "tenvora_remote/state_keeper/runtime_state.hpp"

#include "tenvora_remote/state/route_records.hpp"

namespace tenvora_remote {

void RuntimeState::replace_persisted(PersistedRemoteState saved, std::uint64_t saved_through) {
  persisted = std::move(saved);
  for (const auto& kept : unsaved) {
    if (PersistedDevice* device = find_device(persisted, kept.route_id)) (void)kept.change(*device);
  }
  // With changes 1 to 3 listed and `saved_through` 2, only 3 stays; the default 0 drops none.
  std::erase_if(unsaved, [&](const Unsaved& u) { return u.number <= saved_through; });
  ++version;
}

void HeldState::clear_marks(const std::string& route_id) {
  state_.connected.erase(route_id);
  state_.busy.erase(route_id);
}

tenvora::Result<void> HeldState::change_unsaved(const std::string& route_id, UnsavedChange change) {
  PersistedDevice* device = find_device(state_.persisted, route_id);
  if (device == nullptr) return tenvora::fail(kDeviceUnavailable);
  auto changed = change(*device);
  if (!changed) return changed;
  state_.unsaved.push_back(
      RuntimeState::Unsaved{++state_.unsaved_numbers, route_id, std::move(change)});
  ++state_.version;
  return {};
}

}  // namespace tenvora_remote
