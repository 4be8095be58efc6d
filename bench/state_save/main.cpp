// One synced save of the remote state with 0, 16 and 63 pending frames of 64 KiB on one paired
// phone, beside the encoding of the whole state inline (as remote.json held it before the frames
// were kept apart); medians of 21 saves each, the counts taking turns. Each save moves the window
// by one, as the link does: one frame queued (written) and the oldest released. The last column
// saves the same state again, which queues and releases nothing.
// Arguments: the folder of remote.json (default ./state-save-bench).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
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

double median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

template <typename Fn>
double timed_ms(Fn fn) {
  const auto start = Clock::now();
  fn();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path dir = argc > 1 ? argv[1] : "state-save-bench";
  constexpr int kRuns = 21;
  const std::size_t counts[] = {0, 16, 63};
  struct Row {
    std::unique_ptr<FileRemoteStateStore> store;
    std::vector<PersistedRemoteState> moves;
    std::vector<double> encode, save, again;
  };
  std::vector<Row> rows;
  std::filesystem::remove_all(dir);
  for (std::size_t frames : counts) {
    const auto folder = dir / std::to_string(frames);
    std::filesystem::create_directories(folder);
    Row row{std::make_unique<FileRemoteStateStore>(folder / "remote.json"), {}, {}, {}, {}};
    if (!row.store->save(state_with(frames))) std::abort();
    for (int i = 1; i <= kRuns; ++i) row.moves.push_back(state_with(frames, 10 + i));
    rows.push_back(std::move(row));
  }
  // Round by round, so each count meets the same disk: a busy machine's syncs vary widely.
  for (int i = 0; i < kRuns; ++i) {
    for (auto& row : rows) {
      row.encode.push_back(timed_ms([&] { (void)encode_state(row.moves[i]); }));
      row.save.push_back(timed_ms([&] {
        if (!row.store->save(row.moves[i])) std::abort();
      }));
      row.again.push_back(timed_ms([&] {
        if (!row.store->save(row.moves[i])) std::abort();
      }));
    }
  }
  std::printf("%-15s %10s %12s %12s %12s %10s\n", "pending 64 KiB", "state KiB", "encode ms",
              "save ms", "÷ none", "again ms");
  const double none = median(rows[0].save);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const double save = median(rows[r].save);
    std::printf("%-15zu %10.1f %12.3f %12.3f %11.2fx %10.3f\n", counts[r],
                encode_state(rows[r].moves[0]).size() / 1024.0, median(rows[r].encode), save,
                save / none, median(rows[r].again));
  }
  std::filesystem::remove_all(dir);
}
