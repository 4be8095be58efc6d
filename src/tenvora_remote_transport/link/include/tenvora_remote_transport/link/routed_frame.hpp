#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/protocol/remote_event.hpp"
#include "tenvora_remote_transport/tasks/live_jobs.hpp"
#include "tenvora_remote_transport/tasks/task_change.hpp"

namespace tenvora_remote_transport {

// A task record the handling of a frame ended (the task will not run, and a reply says so): ended
// in the save of the frame's count. Until then the task counts as live, so that nothing takes its
// open record for one a restart cut short.
struct EndedRecord {
  TaskKey key;
  LiveJobs::Mark live;
};

// A phone frame the router has handled, to be counted in its turn together with what answers it:
// the replies the router made, and the answer a job prepares, when one does. The phone's frames
// are counted in order, so the ones behind a frame that waits wait to be counted too (they are
// routed at once).
struct RoutedFrame {
  tenvora_remote::protocol::CiphertextFrame frame;
  std::string sender_key;
  std::string session_id;
  bool first_frame = false;
  // The replies made while it was handled, saved with its count.
  std::vector<tenvora_remote::protocol::RemoteEvent> replies;
  // The records it ended, ended with its count too.
  std::vector<EndedRecord> ended_records;
  // The number of the late answer it waits for.
  std::optional<std::uint64_t> awaits;
  // Its answer was saved ahead of its count before a restart: it is counted as it is.
  bool answered_ahead = false;
};

}  // namespace tenvora_remote_transport
