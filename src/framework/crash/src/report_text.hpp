#pragma once

#include <cstddef>
#include <cstdint>

namespace fw::crash::detail {

// Writes a report to up to two file descriptors as it is built, without allocating or locking,
// so a signal handler may use it. A descriptor below zero is left out.
class ReportOut {
 public:
  ReportOut(int first, int second) : fds_{first, second} {}

  ReportOut& text(const char* text);
  ReportOut& text(const char* text, std::size_t length);
  ReportOut& decimal(std::uint64_t value);
  ReportOut& hex(std::uintptr_t value);
  const int* fds() const { return fds_; }

 private:
  int fds_[2];
};

// Copies `text` after `out`'s first `used` characters, keeping the terminating zero within
// `capacity`; the new length.
std::size_t append(char* out, std::size_t used, std::size_t capacity, const char* text);
std::size_t append_decimal(char* out, std::size_t used, std::size_t capacity, std::uint64_t value);

}  // namespace fw::crash::detail
