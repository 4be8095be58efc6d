/*
 * Parses semantic versions and orders them by precedence. parse_semver cuts the text from the
 * right, first the build part, then the pre-release, then the three numbers, and refuses the whole
 * text if any piece is malformed. The comparison relies on what parsing ensures, above all that
 * numeric identifiers carry no leading zeros.
 */
#include "framework/updater/semver.hpp"

#include <algorithm>
#include <charconv>

namespace fw::updater {

namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numbers have no leading zero.
bool read_number(std::string_view s, unsigned long long& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  // A number too large for the type gives an error code here, so it is refused rather than
  // wrapped.
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

// Keeps empty parts: "a..b" gives three and an empty text gives one, which lets the callers refuse
// stray dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool a_num = all_digits(a), b_num = all_digits(b);
  if (a_num && b_num) {
    // Without leading zeros the longer number is the larger, so "9" precedes "10" and numbers of
    // any length compare without overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }
  // A numeric identifier precedes one with letters or hyphens.
  if (a_num != b_num) return a_num ? -1 : 1;
  return a.compare(b);
}

}  // namespace

tenvora::Result<SemVer> parse_semver(std::string_view text) {
  const auto bad = [&] { return tenvora::fail("invalid version: " + std::string(text)); };
  SemVer v;
  std::string_view rest = text;
  // The build part goes first because it may contain hyphens: in "1.0.0+a-b" the hyphen starts no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    for (auto part : split(v.build, '.'))
      if (!identifier_chars(part)) return bad();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are refused only in all-digit identifiers: "01" fails, "0a" passes. Build
      // parts may have them.
      if (!identifier_chars(part) || (all_digits(part) && part.size() > 1 && part[0] == '0'))
        return bad();
      v.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3 || !read_number(core[0], v.major) || !read_number(core[1], v.minor) ||
      !read_number(core[2], v.patch))
    return bad();
  return v;
}

// Returns -1, 0 or 1. Build parts are not compared, so "1.0.0+1" and "1.0.0+2" are equal.
int compare(const SemVer& a, const SemVer& b) {
  for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}})
    if (x != y) return x < y ? -1 : 1;
  // A release without pre-release identifiers follows every pre-release of it.
  if (a.pre_release.empty() || b.pre_release.empty())
    return static_cast<int>(a.pre_release.empty()) - static_cast<int>(b.pre_release.empty());
  const auto n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i)
    if (int c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0)
      return c < 0 ? -1 : 1;
  // When all shared identifiers match, the longer list is later: "1.0.0-alpha" precedes
  // "1.0.0-alpha.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

}  // namespace fw::updater
