#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tenvora_remote/persisted_device.hpp"

namespace tenvora_remote {

// A route's pending frames live in a log of their own beside remote.json, so that queueing or
// releasing one never rewrites the others. Each record is a header line "<sequence> <size>
// <check>" (decimal, decimal, 16 lowercase hexadecimal digits) followed by the frame's bytes and a
// line feed.
std::string encode_frame_record(const PersistedPendingFrame& frame);
// The bytes encode_frame_record gives for a frame, without making them.
std::size_t frame_record_size(const PersistedPendingFrame& frame);

struct FrameLog {
  // The frames remote.json's counters name: those after the last accepted sequence and before
  // the next one, in sequence order. A record of a sequence voids every earlier record of that
  // sequence or a later one: it was written again because those were never committed.
  std::vector<PersistedPendingFrame> frames;
  // Where the complete records end; anything after is a torn write no save ever finished.
  std::size_t complete_bytes = 0;
};

// Reads a log's bytes against a device's counters; stops at the first record that is cut short,
// says it is larger than a relay frame may be, or does not match its check.
FrameLog read_frame_log(std::string_view bytes, std::uint64_t last_accepted,
                        std::uint64_t next_sequence);

// The name of a route's log beside remote.json; empty for a route id no file may be named by.
std::string frame_log_name(std::string_view route_id);
// The route id of a log's file name, or empty when the name is not one.
std::string route_of_frame_log(std::string_view file_name);

}  // namespace tenvora_remote
