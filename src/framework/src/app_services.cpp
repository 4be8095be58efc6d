/*
 * Ties starting at login to the configured identifier and product name; an unknown program path
 * becomes an empty one.
 */
#include <platform/running_program.hpp>

#include "framework/app.hpp"

namespace fw {

platform::Autostart App::autostart() const {
  return platform::Autostart(context().config.identifier, context().config.product_name,
                             platform::running_program().value_or(std::filesystem::path()));
}

}  // namespace fw
