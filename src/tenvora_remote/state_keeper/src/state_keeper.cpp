#include "tenvora_remote/state_keeper/state_keeper.hpp"

#include <framework/async/blocking.hpp>

namespace tenvora_remote {

namespace {

// Whether a planned state gives out a sequence the committed one has not: a frame sealed anew.
bool seals_new_sequences(const PersistedRemoteState& planned,
                         const PersistedRemoteState& committed) {
  for (const auto& device : planned.devices) {
    const PersistedDevice* before = find_device(committed, device.route_id);
    if (device.next_outgoing_sequence > (before ? before->next_outgoing_sequence : 1)) return true;
  }
  return false;
}

}  // namespace

StateKeeper::StateKeeper(std::shared_ptr<RemoteStateStore> store, RuntimeState state,
                         boost::asio::any_io_executor blocking)
    : store_(std::move(store)), blocking_(std::move(blocking)), state_(std::move(state)) {}

tenvora::Result<PersistedDevice> StateKeeper::device(const std::string& route_id) {
  return read_device(route_id, [](const PersistedDevice& device) { return device; });
}

bool StateKeeper::is_connected(const std::string& route_id) {
  auto connected =
      with_state([&](const HeldState& held) { return held.connected().contains(route_id); });
  return connected && *connected;
}

bool StateKeeper::has_unsaved() {
  auto waiting = with_state([](const HeldState& held) { return !held.state().unsaved.empty(); });
  return waiting && *waiting;
}

tenvora::Result<void> StateKeeper::change_device_unsaved(const std::string& route_id,
                                                         UnsavedChange change) {
  return with_state(
      [&](HeldState& held) { return held.change_unsaved(route_id, std::move(change)); });
}

boost::asio::awaitable<tenvora::Result<void>> StateKeeper::save(
    const PersistedRemoteState& planned) {
  // The file may still name a state memory refused, whose frames the logs hold under sequences
  // memory would give out again: sealed anew they would void frames that file counts. Memory's
  // own state goes to disk first.
  if (put_back_failed_) {
    auto committed = hold([](const RuntimeState& state) { return state.persisted; });
    if (!committed) co_return std::move(committed).take_error();
    if (seals_new_sequences(planned, *committed)) {
      auto repairing = save_once(*committed);
      auto repaired = co_await std::move(repairing);
      if (!repaired) co_return repaired;
    }
  }
  auto saving = save_once(planned);
  auto saved = co_await std::move(saving);
  co_return saved;
}

boost::asio::awaitable<tenvora::Result<void>> StateKeeper::save_once(
    const PersistedRemoteState& planned) {
  ++saves_;
  auto store = store_;
  auto saving = fw::run_blocking(blocking_, [store, &planned] { return store->save(planned); });
  auto saved = co_await std::move(saving);
  if (saved) put_back_failed_ = false;
  if (saved || saved.error_kind() != tenvora::ErrorKind::Uncommitted) co_return saved;
  // The file already names the refused state while memory and the keychain keep the previous
  // one; the write turn keeps memory's state still while the file follows it again.
  auto kept = hold([](const RuntimeState& state) { return state.persisted; });
  tenvora::Result<void> restored = kept ? tenvora::Result<void>() : std::move(kept).take_error();
  if (kept) {
    auto restoring = fw::run_blocking(blocking_, [store, &kept] { return store->save(*kept); });
    restored = co_await std::move(restoring);
  }
  put_back_failed_ = !restored;
  co_return saved;
}

}  // namespace tenvora_remote
