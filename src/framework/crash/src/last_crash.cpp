/*
 * Finds out, at the next start, whether an earlier run crashed, and hands back the path of its
 * report. The marker file names that report; it is read and removed first, so one crash is told of
 * once. Older reports are then thinned out, and only after that is the named file checked and its
 * mangled C++ names rewritten in place. Demangling allocates memory, which a signal handler must
 * not do, so it happens here.
 */
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tenvora/text_file.hpp>
#include "framework/crash/crash_report.hpp"
#include "report_files.hpp"

namespace fw::crash {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kKeptReports = 10;

bool symbol_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '$';
}

// Every mangled name in `text` (a word starting "_Z") in its readable form.
std::string demangled(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A "_Z" inside a longer word does not count: in "my_Zone" it follows "y", so the text is
    // copied unchanged.
    const bool starts = text.compare(i, 2, "_Z") == 0 && (i == 0 || !symbol_char(text[i - 1]));
    if (!starts) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && symbol_char(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(word.c_str(), nullptr, nullptr, &status), &std::free);
    // A word the demangler refuses is kept as it stands.
    out += status == 0 && readable ? readable.get() : word;
    i = end;
  }
  return out;
}

void make_readable(const fs::path& report) {
  const auto text = tenvora::read_file(report);
  if (!text) return;
  const std::string readable = demangled(*text);
  if (readable == *text) return;
  // The new text is written beside the report and renamed over it, so a failed write leaves the
  // mangled report whole.
  const fs::path fresh = report.string() + ".new";
  if (!tenvora::write_file(fresh, readable)) return;
  std::error_code ignored;
  fs::permissions(fresh, fs::perms::owner_read | fs::perms::owner_write, ignored);
  fs::rename(fresh, report, ignored);
}

bool is_report(const fs::path& path) {
  const std::string name = path.filename().string();
  return name.rfind(detail::kReportPrefix, 0) == 0 && path.extension() == detail::kReportSuffix;
}

// Reports pile up only as fast as crashes; the newest few are enough to go on.
void keep_newest(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> reports;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec) || !is_report(entry.path())) continue;
    reports.emplace_back(entry.last_write_time(ec), entry.path());
  }
  if (reports.size() <= kKeptReports) return;
  // Newest first, equal times ordered by path; with 12 reports, those at index 10 and 11 are
  // removed.
  std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a > b; });
  for (std::size_t i = kKeptReports; i < reports.size(); ++i) fs::remove(reports[i].second, ec);
}

}  // namespace

std::optional<fs::path> last_crash_report(const fs::path& folder) {
  const fs::path marker = folder / detail::kMarker;
  std::string name;
  {
    const auto text = tenvora::read_file(marker);
    if (!text) return std::nullopt;
    name = text->substr(0, text->find('\n'));
  }
  std::error_code ignored;
  fs::remove(marker, ignored);
  keep_newest(folder);
  const fs::path report = folder / name;
  // The name comes from a file's content, so a slash is refused to keep the path inside the
  // folder. The report may also be gone by now.
  if (name.empty() || name.find('/') != std::string::npos || !is_report(report) ||
      !fs::is_regular_file(report, ignored))
    return std::nullopt;
  make_readable(report);
  return report;
}

}  // namespace fw::crash
