#include <filesystem>
#include <system_error>

#include "framework/app.hpp"

namespace fw {

platform::Autostart App::autostart() const {
  std::error_code ec;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return platform::Autostart(context().config.identifier, context().config.product_name, program);
}

}  // namespace fw
