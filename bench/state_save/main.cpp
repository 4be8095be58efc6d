// One synced save of remote.json (write, sync, rename, directory sync) with 0, 16 and 63 pending
// frames of 64 KiB on one paired phone, beside the encoding alone; medians of 21 saves each.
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

PersistedRemoteState state_with(std::size_t frames) {
  PersistedRemoteState state;
  state.desktop_id = "desktop";
  state.identity_public_key = std::string(43, 'i');
  state.exchange_public_key = std::string(43, 'e');
  PersistedDevice device;
  device.route_id = std::string(43, 'r');
  device.peer_identity_public_key = std::string(43, 'p');
  device.peer_key_id = "peer";
  device.local_capability_key_id = "capability";
  device.last_relay_accepted_sequence = 10;
  device.next_outgoing_sequence = 11 + frames;
  for (std::size_t i = 0; i < frames; ++i)
    device.pending.push_back({11 + i, std::string(64 * 1024, static_cast<char>('a' + i % 26))});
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
  std::filesystem::create_directories(dir);
  FileRemoteStateStore store(dir / "remote.json");
  std::printf("%-15s %10s %12s %12s %10s\n", "pending 64 KiB", "file KiB", "encode ms", "save ms",
              "÷ none");
  double none = 0;
  for (std::size_t frames : {0u, 16u, 63u}) {
    const auto state = state_with(frames);
    const std::size_t bytes = encode_state(state).size();
    const double encode = median_ms(21, [&] { (void)encode_state(state); });
    const double save = median_ms(21, [&] {
      if (!store.save(state)) std::abort();
    });
    if (frames == 0) none = save;
    std::printf("%-15zu %10.1f %12.3f %12.3f %9.2fx\n", frames, bytes / 1024.0, encode, save,
                save / none);
  }
  std::filesystem::remove_all(dir);
}
