/*
 * Turns pending frames into checked records, reads a log's bytes back into frames, and maps route
 * ids to log file names. Reading walks the records from the start and stops at the first that
 * fails, because without a sound header the start of the next record is unknown. Records that pass
 * go into a map ordered by sequence, which is filtered by the device's counters at the end.
 * header_of, frame_record_size and read_frame_log all spell out the same layout and must change
 * together.
 */
#include "tenvora_remote/state/frame_log.hpp"

#include <charconv>
#include <cstring>
#include <map>

#include "tenvora_remote/protocol/relay_frame.hpp"

namespace tenvora_remote {

namespace {

constexpr std::string_view kPrefix = "remote-";
constexpr std::string_view kSuffix = ".frames";

// FNV-1a over 8-byte words: finds torn and zeroed records, not tampering.
std::uint64_t check_of(std::uint64_t sequence, std::string_view raw) {
  constexpr std::uint64_t kPrime = 0x100000001b3ULL;
  // Mixing in the sequence makes a record fail its check when its header carries another record's
  // number.
  std::uint64_t h = 0xcbf29ce484222325ULL ^ sequence;
  h *= kPrime;
  std::size_t i = 0;
  for (; i + 8 <= raw.size(); i += 8) {
    std::uint64_t word;
    // memcpy allows any alignment; the word is in the machine's own byte order, so the check
    // depends on it.
    std::memcpy(&word, raw.data() + i, 8);
    h = (h ^ word) * kPrime;
  }
  for (; i < raw.size(); ++i) h = (h ^ static_cast<unsigned char>(raw[i])) * kPrime;
  return h ^ raw.size();
}

std::string header_of(std::uint64_t sequence, std::string_view raw) {
  char check[17];
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t h = check_of(sequence, raw);
  // Filled from the lowest digit backwards, keeping leading zeros, because the reader expects
  // exactly 16 digits.
  for (int i = 15; i >= 0; --i, h >>= 4) check[i] = kHex[h & 0xf];
  check[16] = '\0';
  return std::to_string(sequence) + ' ' + std::to_string(raw.size()) + ' ' + check + '\n';
}

// Reads a decimal field up to `end`; false when it is not one.
bool read_number(std::string_view& text, char end, std::uint64_t& value) {
  const auto stop = text.find(end);
  // The largest 64-bit value, 18446744073709551615, has 20 digits; from_chars rejects 20-digit
  // numbers above it.
  if (stop == std::string_view::npos || stop == 0 || stop > 20) return false;
  const auto* first = text.data();
  auto [ptr, ec] = std::from_chars(first, first + stop, value);
  if (ec != std::errc() || ptr != first + stop) return false;
  text.remove_prefix(stop + 1);
  return true;
}

// Neither '/' nor '.' is allowed, so a route id cannot lead out of the folder.
bool route_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string encode_frame_record(const PersistedPendingFrame& frame) {
  std::string record = header_of(frame.sequence, frame.raw);
  record.reserve(record.size() + frame.raw.size() + 1);
  record += frame.raw;
  record += '\n';
  return record;
}

std::size_t frame_record_size(const PersistedPendingFrame& frame) {
  // The 20 covers two spaces, 16 check digits and two line feeds: sequence 7 with 5 bytes takes 1
  // + 1 + 20 + 5 = 27.
  return std::to_string(frame.sequence).size() + std::to_string(frame.raw.size()).size() + 20 +
         frame.raw.size();
}

FrameLog read_frame_log(std::string_view bytes, std::uint64_t last_accepted,
                        std::uint64_t next_sequence) {
  FrameLog log;
  std::map<std::uint64_t, std::string_view> effective;
  std::string_view rest = bytes;
  for (;;) {
    std::string_view at = rest;
    std::uint64_t sequence = 0;
    std::uint64_t size = 0;
    std::uint64_t check = 0;
    if (!read_number(at, ' ', sequence) || !read_number(at, ' ', size)) break;
    // No save writes a larger frame, and a size near 2^64 would wrap the bounds below.
    if (size > protocol::kMaxRelayFrameBytes) break;
    if (at.size() < 17 || at[16] != '\n') break;
    auto [ptr, ec] = std::from_chars(at.data(), at.data() + 16, check, 16);
    if (ec != std::errc() || ptr != at.data() + 16) break;
    at.remove_prefix(17);
    // The size test comes first so that at[size], the closing line feed, exists when it is read.
    if (at.size() <= size || at[size] != '\n') break;
    const std::string_view raw = at.substr(0, size);
    if (check_of(sequence, raw) != check) break;
    // After records 5, 6, 7, a new 6 erases the old 6 and 7, leaving 5 and the new 6.
    effective.erase(effective.lower_bound(sequence), effective.end());
    effective.emplace(sequence, raw);
    rest = at.substr(size + 1);
    log.complete_bytes = bytes.size() - rest.size();
  }
  for (const auto& [sequence, raw] : effective) {
    // With last_accepted 4 and next_sequence 7, frames 5 and 6 are kept. Counters of 0 and 0 keep
    // none, which suits a caller that needs only complete_bytes.
    if (sequence > last_accepted && sequence < next_sequence)
      log.frames.push_back(PersistedPendingFrame{sequence, std::string(raw)});
  }
  return log;
}

std::string frame_log_name(std::string_view route_id) {
  if (route_id.empty() || route_id.size() > 64) return {};
  for (char c : route_id)
    if (!route_char(c)) return {};
  return std::string(kPrefix) + std::string(route_id) + std::string(kSuffix);
}

std::string route_of_frame_log(std::string_view file_name) {
  // The `<=` also turns away "remote-.frames", whose route would be empty.
  if (file_name.size() <= kPrefix.size() + kSuffix.size() || !file_name.starts_with(kPrefix) ||
      !file_name.ends_with(kSuffix))
    return {};
  const auto route =
      file_name.substr(kPrefix.size(), file_name.size() - kPrefix.size() - kSuffix.size());
  // Passing the route back through frame_log_name accepts only names that function could have
  // produced.
  return frame_log_name(route).empty() ? std::string() : std::string(route);
}

}  // namespace tenvora_remote
