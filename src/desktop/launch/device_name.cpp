/*
 * Settles the name this computer goes by: the system's answer, else a valid HOSTNAME, else the
 * default. The one source chosen is trimmed, then stripped of control characters and cut to
 * kMaxBytes. If nothing is left of it the default is used, without a try at the next source.
 */
#include "desktop/device_name.hpp"

#include <glib.h>

#include <cstdlib>

#include <platform/computer_name.hpp>

namespace tenvora_desktop {

namespace {
constexpr std::size_t kMaxBytes = 128;

// The Unicode White_Space property, whole: it holds controls (U+0009..U+000D, U+0085) that
// GLib's isspace leaves out, and no format characters (U+200B, U+FEFF).
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The text is valid UTF-8 (checked where it was read).
std::string trim_unicode_space(const std::string& text) {
  const char* begin = text.c_str();
  const char* end = begin + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // UTF-8 characters vary in width, so the step back looks for the start of the last one; null
    // means there is none.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (!last || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return std::string(begin, end);
}

std::string keep_printable(const std::string& text) {
  std::string out;
  for (const char* p = text.c_str(); *p; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    // Controls inside the name are dropped without a space in their place: "a", tab, "b" becomes
    // "ab".
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) continue;
    const std::size_t width = static_cast<std::size_t>(g_utf8_next_char(p) - p);
    // The cut falls between characters: after 127 bytes a two-byte character ends the name instead
    // of being split.
    if (out.size() + width > kMaxBytes) break;
    out.append(p, width);
  }
  return out;
}
}  // namespace

std::string device_name_from(std::optional<std::string> system_answer,
                             std::optional<std::string> hostname_env) {
  std::optional<std::string> candidate = system_answer ? system_answer : hostname_env;
  if (!candidate) return kDefaultDeviceName;
  std::string name = keep_printable(trim_unicode_space(*candidate));
  return name.empty() ? kDefaultDeviceName : name;
}

std::string remote_device_name() {
  std::optional<std::string> hostname;
  // The GLib calls that walk the text need valid UTF-8, so any other value counts as unset.
  if (const char* value = std::getenv("HOSTNAME"); value && g_utf8_validate(value, -1, nullptr))
    hostname = value;
  return device_name_from(platform::query_computer_name(), hostname);
}

}  // namespace tenvora_desktop
