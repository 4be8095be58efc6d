#pragma once

#include <filesystem>
#include <string>

#include <tenvora/result.hpp>

namespace platform {

// Launch at login as an XDG autostart entry named after the application's identifier, starting
// the program with no extra arguments.
class Autostart {
 public:
  Autostart(std::string identifier, std::string name, std::filesystem::path program);

  tenvora::Result<bool> is_enabled() const;
  tenvora::Result<void> enable() const;
  tenvora::Result<void> disable() const;

  // $XDG_CONFIG_HOME/autostart/<identifier>.desktop, else ~/.config/autostart/…
  std::filesystem::path entry_path() const;

 private:
  std::string identifier_;
  std::string name_;
  std::filesystem::path program_;
};

}  // namespace platform
