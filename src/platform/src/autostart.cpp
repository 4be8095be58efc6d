#include "platform/autostart.hpp"

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <tenvora/text_file.hpp>

namespace platform {

namespace fs = std::filesystem;

Autostart::Autostart(std::string identifier, std::string name, fs::path program)
    : identifier_(std::move(identifier)), name_(std::move(name)), program_(std::move(program)) {}

fs::path Autostart::entry_path() const {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  const fs::path base =
      config && *config ? fs::path(config) : fs::path(home ? home : ".") / ".config";
  return base / "autostart" / (identifier_ + ".desktop");
}

namespace {
// The program as the Exec key's one argument, by the desktop-entry rules applied in the order a
// reader undoes them: quoted, with a backslash before each character special inside quotes;
// "%" doubled, as a lone one starts a field code; then escaped as any string value, whose
// escapes are read first (so a backslash is written as four), a line break as \n.
std::string exec_value(const std::string& path) {
  std::string quoted = "\"";
  for (const char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  std::string out;
  for (const char c : quoted) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// An entry another tool switched off with Hidden=true does not start the program.
bool hidden(const fs::path& entry) {
  std::istringstream in(tenvora::read_file(entry).value_or(""));
  for (std::string line; std::getline(in, line);)
    if (line == "Hidden=true") return true;
  return false;
}
}  // namespace

tenvora::Result<bool> Autostart::is_enabled() const {
  std::error_code ec;
  const fs::path entry = entry_path();
  const bool exists = fs::exists(entry, ec);
  if (ec) return tenvora::fail(ec.message());
  return exists && !hidden(entry);
}

tenvora::Result<void> Autostart::enable() const {
  const fs::path entry = entry_path();
  std::error_code ec;
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return tenvora::fail(ec.message());
  std::ostringstream text;
  text << "[Desktop Entry]\nType=Application\nName=" << name_
       << "\nExec=" << exec_value(program_.string()) << "\nX-GNOME-Autostart-enabled=true\n";
  const fs::path temporary = entry.string() + ".tmp";
  if (!tenvora::write_file(temporary, text.str(), 0644))
    return tenvora::fail("could not write " + temporary.string());
  fs::rename(temporary, entry, ec);
  if (ec) {
    fs::remove(temporary, ec);
    return tenvora::fail("could not write " + entry.string());
  }
  return {};
}

tenvora::Result<void> Autostart::disable() const {
  std::error_code ec;
  fs::remove(entry_path(), ec);
  if (ec) return tenvora::fail(ec.message());
  return {};
}

}  // namespace platform
