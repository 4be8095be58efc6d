#include "platform/opener.hpp"

#include "platform/process.hpp"

namespace platform {

tenvora::Result<void> open_with_default_handler(const std::string& target) {
  ChildSpec spec;
  // xdg-open takes the target as its only argument and knows no "--".
  spec.program = "xdg-open";
  spec.args = {target};
  spec.new_session = true;
  auto child = spawn(std::move(spec));
  if (!child) return std::move(child).take_error();
  return {};
}

}  // namespace platform
