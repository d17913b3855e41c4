#pragma once
// The middle mouse button while the main window is in front: each press,
// drag and release is reported to the pages as "editor-middle-mouse-native"
// so the editor can pan with it even where the page never sees the button.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vexlo::commands {
class App;
}
namespace vexlo::platform {
class PointerProbe;
}

namespace vexlo::image_editor {

inline constexpr std::string_view kMiddleMouseEvent = "editor-middle-mouse-native";

using ScreenPoint = std::pair<int, int>;

// One look at the button and the cursor (none when it cannot be read).
// `main_in_front` is asked only when a gesture could begin.
struct MiddleMouseSample {
  bool down = false;
  std::optional<ScreenPoint> cursor;
};

struct MiddleMouseStep {
  std::uint64_t gesture = 0;
  std::string_view phase;  // "down", "move" or "up"
  ScreenPoint start, point;
};

// The gestures of the middle button, numbered from 1.
class MiddleMouseTracker {
 public:
  template <class InFront>
  std::optional<MiddleMouseStep> step(const MiddleMouseSample& sample, InFront&& main_in_front) {
    if (sample.down) {
      if (!active_) {
        if (!sample.cursor || !main_in_front()) return std::nullopt;
        active_ = true;
        start_ = last_ = *sample.cursor;
        return MiddleMouseStep{++gesture_, "down", start_, start_};
      }
      if (!sample.cursor || *sample.cursor == last_) return std::nullopt;
      last_ = *sample.cursor;
      return MiddleMouseStep{gesture_, "move", start_, last_};
    }
    if (!active_) return std::nullopt;
    active_ = false;
    return MiddleMouseStep{gesture_, "up", start_, sample.cursor.value_or(last_)};
  }
  bool active() const { return active_; }

 private:
  bool active_ = false;
  std::uint64_t gesture_ = 0;
  ScreenPoint start_, last_;
};

// The event's payload: gesture, phase, startX, startY, x, y; a value that
// is not finite is null.
std::string middle_mouse_gesture_json(std::uint64_t gesture, std::string_view phase, double start_x, double start_y,
                                      double x, double y);

// The watching thread, stopped and joined when this is dropped.
class MiddleMouseWatch {
 public:
  virtual ~MiddleMouseWatch() = default;
};

// Watches the button for the main window (`handle`, its native handle) with
// the scale it has now (at least 0.25; 1 when it could not be read).
std::unique_ptr<MiddleMouseWatch> spawn_middle_mouse_watch(commands::App& app,
                                                           std::unique_ptr<platform::PointerProbe> probe,
                                                           std::uint64_t handle, double scale);

}  // namespace vexlo::image_editor
