#pragma once
// The application handle that command bodies receive as "app": events to the
// pages, script in a window and work for the main thread. The program's
// states are not here: each feature's record is handed to its registration.
// The web host provides the `AppHost` behind it.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/commands/program_states.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/platform/main_loop.h"

namespace vexlo::commands {

class AppHost {
 public:
  virtual ~AppHost() = default;
  // To every window that listens to the event, and to native listeners.
  virtual void emit(std::string_view event, const json::Value& payload) = 0;
  virtual void emit_to(std::string_view label, std::string_view event, const json::Value& payload) = 0;
  // Runs script in the page of the window with that label.
  virtual Status eval_script(std::string_view label, std::string script) = 0;
  // The main thread's loop (the window event loop).
  virtual platform::MainLoop& main_loop() = 0;
  virtual std::vector<std::string> window_labels() const = 0;
  // Whether the page of that window listens to the event.
  virtual bool page_listens(std::string_view label, std::string_view event) const {
    (void)label;
    (void)event;
    return false;
  }
};

class App {
 public:
  explicit App(AppHost& host) : host_(host) {}
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  AppHost& host() const { return host_; }

  void emit(std::string_view event, const json::Value& payload) const { host_.emit(event, payload); }
  void emit_to(std::string_view label, std::string_view event, const json::Value& payload) const {
    host_.emit_to(label, event, payload);
  }
  Status eval_script(std::string_view label, std::string script) const {
    return host_.eval_script(label, std::move(script));
  }
  platform::MainLoop& main_loop() const { return host_.main_loop(); }
  bool page_listens(std::string_view label, std::string_view event) const { return host_.page_listens(label, event); }

 private:
  AppHost& host_;
};

}  // namespace vexlo::commands
