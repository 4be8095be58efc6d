/*
 * Sorts a navigation into staying, opening outside or ignoring; opening needs both outside
 * callbacks set.
 */
#include "framework/navigation.hpp"

namespace fw {

bool is_app_page(std::string_view uri, std::string_view scheme) {
  constexpr std::string_view kHost = "://localhost/";
  return uri.starts_with(scheme) && uri.substr(scheme.size()).starts_with(kHost);
}

Navigation decide_navigation(std::string_view uri, std::string_view scheme,
                             const OutsideLinks& outside) {
  if (is_app_page(uri, scheme)) return Navigation::Stay;
  if (outside.accepts && outside.open && outside.accepts(uri)) return Navigation::OpenOutside;
  return Navigation::Ignore;
}

}  // namespace fw
