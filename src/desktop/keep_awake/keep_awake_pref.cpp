/*
 * Keeps the keep-awake choice as one boolean in desktop.json under the state folder. A file that
 * is missing, malformed or of another shape reads as off, and a save that fails leaves the
 * previous file in place without telling the caller.
 */
#include <unistd.h>

#include <boost/json/parse.hpp>
#include <cstdio>
#include <sstream>
#include <system_error>

#include <tenvora/owner_only_dirs.hpp>

#include <tenvora/text_file.hpp>
#include "desktop/keep_awake.hpp"
#include "desktop/launch.hpp"

namespace tenvora_desktop {

namespace fs = std::filesystem;

namespace {

fs::path pref_path() {
  return state_dir() / "desktop.json";
}

}  // namespace

bool read_keep_awake_pref() {
  const auto text = tenvora::read_file(pref_path());
  if (!text) return false;
  boost::system::error_code ec;
  const auto value = boost::json::parse(*text, ec);
  if (ec || !value.is_object()) return false;
  const auto* member = value.get_object().if_contains("keep_awake");
  // A value of another type, such as 1 or "true", counts as off.
  return member && member->is_bool() && member->get_bool();
}

// The file is replaced whole, so a member other than keep_awake is not carried over.
void write_keep_awake_pref(bool on) {
  const fs::path path = pref_path();
  std::error_code ec;
  (void)tenvora::create_owner_only_directories(path.parent_path());
  // Written beside and renamed over, so a crash never leaves half a file.
  const fs::path temp = path.string() + ".tmp-" + std::to_string(::getpid());
  if (!tenvora::write_file(temp, on ? R"({"keep_awake":true})" : R"({"keep_awake":false})")) {
    fs::remove(temp, ec);
    return;
  }
  fs::rename(temp, path, ec);
  if (ec) fs::remove(temp, ec);
}

}  // namespace tenvora_desktop
