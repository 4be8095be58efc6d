#pragma once

#include <functional>
#include <string>

#include "framework/invoke.hpp"

namespace fw {

enum class WindowEvent { CloseRequested, Focused, Unfocused, Destroyed };

struct WindowOptions {
  std::string label;
  std::string page = "index.html";  // path on the application scheme
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::string init_script;  // top frame, document start, before the page's scripts
  // Return true to keep the window open (prevent the close).
  std::function<bool(WindowEvent)> on_event;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void unminimize() = 0;
  virtual void focus() = 0;
  virtual bool visible() const = 0;
  virtual void eval(const std::string& script) = 0;
  // Starts moving the window with the pointer; false when no pointer press is under way.
  virtual bool start_drag() = 0;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

}  // namespace fw
