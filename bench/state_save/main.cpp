// One synced save of the remote state with 0, 16 and 63 pending frames of 64 KiB on one paired
// phone, beside the encoding of remote.json alone; medians of 21 saves each. Each save moves the
// window by one, as the link does: one frame queued (written) and the oldest released. The last
// column is the median of saving the same state again, which writes remote.json only.
// Arguments: the folder of remote.json (default ./state-save-bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tenvora_remote/state/state_codec.hpp"
#include "tenvora_remote/state/state_store.hpp"

namespace {

using namespace tenvora_remote;
using Clock = std::chrono::steady_clock;

// Frames after `released` up to `released + frames` wait.
PersistedRemoteState state_with(std::size_t frames, std::uint64_t released = 10) {
  PersistedRemoteState state;
  state.desktop_id = "desktop";
  state.identity_public_key = std::string(43, 'i');
  state.exchange_public_key = std::string(43, 'e');
  PersistedDevice device;
  device.route_id = std::string(43, 'r');
  device.peer_identity_public_key = std::string(43, 'p');
  device.peer_key_id = "peer";
  device.local_capability_key_id = "capability";
  device.last_relay_accepted_sequence = released;
  device.next_outgoing_sequence = released + 1 + frames;
  for (std::uint64_t s = released + 1; s <= released + frames; ++s)
    device.pending.push_back({s, std::string(64 * 1024, static_cast<char>('a' + s % 26))});
  state.devices.push_back(std::move(device));
  for (int i = 0; i < 20; ++i) {
    PersistedRemoteTask task;
    task.route_id = state.devices[0].route_id;
    task.task_id = "task-" + std::to_string(i);
    task.remote_session_id = "remote";
    task.local_session_id = "local";
    task.completed = true;
    state.tasks.push_back(std::move(task));
  }
  return state;
}

template <typename Fn>
double median_ms(int runs, Fn fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "state-save-bench";
  std::printf("%-15s %10s %12s %12s %12s %10s\n", "pending 64 KiB", "file KiB", "encode ms",
              "save ms", "÷ none", "again ms");
  double none = 0;
  for (std::size_t frames : {0u, 16u, 63u}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    FileRemoteStateStore store(dir / "remote.json");
    std::uint64_t released = 10;
    if (!store.save(state_with(frames, released))) std::abort();
    const auto first = state_with(frames, released);
    const std::size_t bytes = encode_state(first).size();
    const double encode = median_ms(21, [&] { (void)encode_state(first); });
    std::vector<PersistedRemoteState> moves;
    for (int i = 0; i < 21; ++i) moves.push_back(state_with(frames, ++released));
    std::size_t next = 0;
    const double save = median_ms(21, [&] {
      if (!store.save(moves[next++])) std::abort();
    });
    const double again = median_ms(21, [&] {
      if (!store.save(moves.back())) std::abort();
    });
    if (frames == 0) none = save;
    std::printf("%-15zu %10.1f %12.3f %12.3f %11.2fx %10.3f\n", frames, bytes / 1024.0, encode,
                save, save / none, again);
  }
  std::filesystem::remove_all(dir);
}
