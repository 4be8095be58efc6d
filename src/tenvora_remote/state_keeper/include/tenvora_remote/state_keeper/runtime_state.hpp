#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tenvora/result.hpp"
#include "tenvora_remote/state/persisted_state.hpp"
#include "tenvora_remote/state_keeper/pairing_session.hpp"

namespace tenvora_remote {

// What every holder of the state answers once a fault has left its lock broken.
inline constexpr const char* kStateLockUnavailable = "Remote state lock is unavailable";
inline constexpr const char* kDeviceUnavailable = "Remote device is unavailable";

// A change made current before it is saved. It must leave the device as it was when it fails,
// and change nothing when applied again to a state that already has it.
using UnsavedChange = std::function<tenvora::Result<void>(PersistedDevice&)>;

// All mutable remote state, under the keeper's one lock.
struct RuntimeState {
  // What the last successful save wrote, with the unsaved changes below applied on top.
  PersistedRemoteState persisted;
  std::optional<PairingSession> pairing;
  std::set<std::string> connected;
  std::set<std::string> busy;
  std::uint64_t version = 0;  // grows whenever `persisted` is replaced

  struct Unsaved {
    std::uint64_t number = 0;
    std::string route_id;
    UnsavedChange change;
  };
  // Current but not yet on disk, in the order they were made; numbered from 1.
  std::vector<Unsaved> unsaved{};
  std::uint64_t unsaved_numbers = 0;

  // Makes a saved state current. A save planned before an unsaved change was made does not
  // hold it, so each is applied again; those numbered up to `saved_through` are on disk now.
  void replace_persisted(PersistedRemoteState saved, std::uint64_t saved_through = 0);
};

// The runtime state as the lock's holder sees it. What never reaches the disk (the pairing, the
// live marks) may change here; the persisted state only through a saved plan, or as an unsaved
// change that the next save carries.
class HeldState {
 public:
  explicit HeldState(RuntimeState& state) : state_(state) {}

  const RuntimeState& state() const { return state_; }
  const PersistedRemoteState& persisted() const { return state_.persisted; }
  std::optional<PairingSession>& pairing() { return state_.pairing; }
  const std::optional<PairingSession>& pairing() const { return state_.pairing; }
  std::set<std::string>& connected() { return state_.connected; }
  const std::set<std::string>& connected() const { return state_.connected; }
  std::set<std::string>& busy() { return state_.busy; }

  // The route counts as neither connected nor busy.
  void clear_marks(const std::string& route_id);
  // Changes one device now; the next save carries it. "Remote device is unavailable" when the
  // route has none; a refused change leaves everything as it was.
  tenvora::Result<void> change_unsaved(const std::string& route_id, UnsavedChange change);

 private:
  RuntimeState& state_;
};

}  // namespace tenvora_remote
