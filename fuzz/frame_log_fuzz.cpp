// A route's frame log as start-up finds it beside remote.json: [last accepted, frames counted],
// then the log's bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/check.hpp"
#include "tenvora_remote/protocol/relay_frame.hpp"
#include "tenvora_remote/state/frame_log.hpp"

namespace {

using namespace tenvora_remote;

std::string describe(const std::vector<PersistedPendingFrame>& frames) {
  std::string out;
  for (const auto& frame : frames)
    out += std::to_string(frame.sequence) + ":" + std::to_string(frame.raw.size()) + " ";
  return out;
}

std::string records_of(const std::vector<PersistedPendingFrame>& frames) {
  std::string bytes;
  for (const auto& frame : frames) {
    const std::string record = encode_frame_record(frame);
    FUZZ_CHECK(record.size() == frame_record_size(frame), record);
    bytes += record;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t last_accepted = data[0];
  const std::uint64_t next = last_accepted + data[1] + 1;
  // A copy of its own, so a read before or past the log's bytes is the sanitizer's to see.
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);

  const FrameLog log = read_frame_log(bytes, last_accepted, next);
  FUZZ_CHECK(log.complete_bytes <= bytes.size(), bytes);
  std::uint64_t previous = last_accepted;
  for (const auto& frame : log.frames) {
    FUZZ_CHECK(frame.sequence > previous && frame.sequence < next, describe(log.frames));
    FUZZ_CHECK(frame.raw.size() <= protocol::kMaxRelayFrameBytes, describe(log.frames));
    previous = frame.sequence;
  }

  // What follows the complete records is a torn write: without it the same frames are read.
  const std::string complete = bytes.substr(0, log.complete_bytes);
  const FrameLog cut = read_frame_log(complete, last_accepted, next);
  FUZZ_CHECK(cut.frames == log.frames && cut.complete_bytes == log.complete_bytes,
             describe(log.frames) + "| " + describe(cut.frames));

  // The frames written again as a save writes them read back as they are.
  const std::string written = records_of(log.frames);
  const FrameLog reread = read_frame_log(written, last_accepted, next);
  FUZZ_CHECK(reread.frames == log.frames && reread.complete_bytes == written.size(),
             describe(log.frames) + "| " + describe(reread.frames));

  // A record of the first counted sequence appended to the complete records voids every earlier
  // record of it and after it.
  if (last_accepted + 1 < next) {
    const PersistedPendingFrame again{last_accepted + 1, "again"};
    const FrameLog voided =
        read_frame_log(complete + encode_frame_record(again), last_accepted, next);
    FUZZ_CHECK(voided.frames == std::vector<PersistedPendingFrame>{again}, describe(voided.frames));
  }
  return 0;
}
