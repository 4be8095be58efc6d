/*
 * A tray menu is described by plain entries, and its items stay reachable through an interface
 * that can change their text later; the menu callback receives only an id.
 */
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tenvora/result.hpp>
#include "framework/context.hpp"

namespace fw {

class MenuItem {
 public:
  virtual ~MenuItem() = default;
  virtual const std::string& id() const = 0;
  virtual tenvora::Result<void> set_text(const std::string& text) = 0;
  virtual std::string text() const = 0;
};

struct MenuEntry {
  std::string id;
  std::string text;
};

struct TrayOptions {
  std::string tooltip;
  Icon icon;
  bool icon_is_template = false;
  std::function<void(const std::string& id)> on_menu_event;
};

}  // namespace fw
