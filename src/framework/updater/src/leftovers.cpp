/*
 * Names the folders an install puts beside the application folder, and later finds and removes
 * them by those names. leftover_name and is_leftover_name share one table of infixes, so what the
 * first writes the second recognises. The sweep holds the install lock throughout, and deletes
 * only siblings whose whole name matches.
 */
#include "framework/updater/leftovers.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "framework/updater/own_folder.hpp"
#include "install_lock.hpp"

namespace fw::updater {

namespace fs = std::filesystem;

namespace {

// install_archive draws eight random bytes, which make 16 hex digits; with another length its
// folders would no longer be recognised.
constexpr std::size_t kRandomHexSize = 16;

constexpr std::array<std::pair<Leftover, std::string_view>, 2> kInfixes{{
    {Leftover::Unpacked, ".update-"},
    {Leftover::Previous, ".previous-"},
}};

bool is_lower_hex(std::string_view text) {
  return text.size() == kRandomHexSize && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

}  // namespace

std::string leftover_name(Leftover kind, std::string_view app_name, std::string_view random_hex) {
  const auto found = std::find_if(kInfixes.begin(), kInfixes.end(),
                                  [kind](const auto& entry) { return entry.first == kind; });
  // For an application folder "tool" this gives ".tool.update-" and the digits. A new kind needs
  // its row in kInfixes, because the search result is used directly.
  return std::string(".").append(app_name).append(found->second).append(random_hex);
}

bool is_leftover_name(std::string_view name, std::string_view app_name) {
  if (app_name.empty() || !name.starts_with('.') || !name.substr(1).starts_with(app_name))
    return false;
  // For "tool", the name ".tool2.update-..." leaves "2.update-...", which fits no infix, so a
  // neighbour's folders stay.
  const std::string_view rest = name.substr(1 + app_name.size());
  return std::any_of(kInfixes.begin(), kInfixes.end(), [rest](const auto& entry) {
    return rest.starts_with(entry.second) && is_lower_hex(rest.substr(entry.second.size()));
  });
}

tenvora::Result<std::size_t> sweep_leftovers(const fs::path& app_folder) {
  std::lock_guard lock(install_lock());
  if (!check_own_folder(app_folder)) return std::size_t{0};
  const std::string app_name = app_folder.filename().string();
  std::error_code ec;
  // Paths are collected first, so the parent folder does not change while it is being iterated.
  std::vector<fs::path> found;
  for (fs::directory_iterator it(app_folder.parent_path(), ec), end; !ec && it != end;
       it.increment(ec))
    if (is_leftover_name(it->path().filename().string(), app_name)) found.push_back(it->path());
  if (ec)
    return tenvora::fail("could not read " + app_folder.parent_path().string() + ": " +
                         ec.message());
  for (const auto& path : found) {
    fs::remove_all(path, ec);
    if (ec) return tenvora::fail("could not remove " + path.string() + ": " + ec.message());
  }
  return found.size();
}

}  // namespace fw::updater
