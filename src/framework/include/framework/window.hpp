#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "framework/invoke.hpp"
#include "framework/navigation.hpp"

namespace fw {

enum class WindowEvent { CloseRequested, Focused, Unfocused, Destroyed };

// A web process that ended by itself, and what the window does about it.
enum class PageEndReason { Crashed, MemoryLimit };
enum class PageEndAction { Reload, ErrorPage, Nothing };
struct PageEnd {
  PageEndReason reason;
  PageEndAction action;
};

// A window whose web process ends by itself loads its page again after `pause`, twice that after
// the next end within `period`, and so on, at most `restarts` times within `period`; past that it
// shows `error_page` (a page of the application's scheme) once, and past an end of that page
// (shown or still loading), nothing until the start page is back.
struct PageRecovery {
  std::string error_page;
  std::chrono::milliseconds pause{1000};
  int restarts = 3;
  std::chrono::milliseconds period{60000};
};

struct WindowOptions {
  std::string label;
  std::string page = "index.html";  // path on the application scheme
  std::string title;
  int width = 800, height = 600;
  int min_width = 0, min_height = 0;
  std::string init_script;  // top frame, document start, before the page's scripts
  // Return true to keep the window open (prevent the close).
  std::function<bool(WindowEvent)> on_event;
  // Where the main frame's other addresses, new windows and their links go instead.
  OutsideLinks outside;
  PageRecovery recovery;
  std::function<void(const PageEnd&)> on_page_ended;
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
  // Replaces the initialization script of the documents that load from now on, and runs
  // `catch_up` in the application's own document loaded now and in each that commits later: a
  // document whose load was under way may have begun with the script it replaces.
  virtual void replace_init_script(std::string init_script, std::string catch_up) = 0;
};

}  // namespace fw
