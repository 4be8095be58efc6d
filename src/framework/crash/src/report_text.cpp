/*
 * Builds report text with fixed stack buffers and plain write calls, so it can run inside a signal
 * handler. ReportOut sends each piece straight to its descriptors, while the append functions fill
 * a caller's buffer; both get their digits from the same helper.
 */
#include "report_text.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fw::crash::detail {

namespace {

// A write may take only part of the data, so the rest is sent again; an interrupted call is
// retried, and any other failure drops the remainder silently.
void write_all(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

// The digits of `value` in `base`, written backwards from the end of `buffer`; their start.
char* digits(std::uint64_t value, unsigned base, char* end) {
  char* at = end;
  // The loop runs at least once, so zero gives "0".
  do {
    *--at = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  return at;
}

}  // namespace

ReportOut& ReportOut::text(const char* text) {
  return this->text(text, text != nullptr ? std::strlen(text) : 0);
}

ReportOut& ReportOut::text(const char* text, std::size_t length) {
  for (const int fd : fds_)
    if (fd >= 0 && length > 0) write_all(fd, text, length);
  return *this;
}

ReportOut& ReportOut::decimal(std::uint64_t value) {
  char buffer[24];
  char* end = buffer + sizeof buffer;
  const char* start = digits(value, 10, end);
  return text(start, static_cast<std::size_t>(end - start));
}

ReportOut& ReportOut::hex(std::uintptr_t value) {
  // Sixteen digits and the "0x" put before them need 18 bytes.
  char buffer[24];
  char* end = buffer + sizeof buffer;
  char* start = digits(value, 16, end);
  *--start = 'x';
  *--start = '0';
  return text(start, static_cast<std::size_t>(end - start));
}

// Needs `used` below `capacity`; text that does not fit is cut off.
std::size_t append(char* out, std::size_t used, std::size_t capacity, const char* text) {
  while (*text != '\0' && used + 1 < capacity) out[used++] = *text++;
  out[used] = '\0';
  return used;
}

std::size_t append_decimal(char* out, std::size_t used, std::size_t capacity, std::uint64_t value) {
  char buffer[24];
  char* end = buffer + sizeof buffer - 1;
  *end = '\0';
  return append(out, used, capacity, digits(value, 10, end));
}

}  // namespace fw::crash::detail
