#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fw {

// Where an address the main frame is asked to show goes: the application's own pages stay in the
// window, an address the system's opener takes leaves through it, anything else goes nowhere.
enum class Navigation { Stay, OpenOutside, Ignore };

// Addresses a window hands to the system instead of showing them.
struct OutsideLinks {
  std::function<bool(std::string_view uri)> accepts;  // unset: none
  std::function<void(const std::string& uri)> open;
};

// True when the address is a page of the application's own origin (`<scheme>://localhost/`).
bool is_app_page(std::string_view uri, std::string_view scheme);

Navigation decide_navigation(std::string_view uri, std::string_view scheme,
                             const OutsideLinks& outside);

}  // namespace fw
