#pragma once
// The keyboard's Ctrl and Escape keys, the pointer's position, its primary
// and middle buttons and the window in front, read on a display
// connection of the probe's own so that a thread other than the main loop
// may poll them, or sleep until a key or button is pressed or released.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace vexlo::platform {

// One look at the pointer: its root position (physical pixels) and
// whether its middle button is held, read together.
struct PointerLook {
  std::pair<int, int> root;
  bool middle_down = false;
};

class PointerProbe {
 public:
  virtual ~PointerProbe() = default;
  // Either Ctrl key is down now.
  virtual bool ctrl_down() = 0;
  // Root coordinates in physical pixels; none when they cannot be read.
  virtual std::optional<std::pair<int, int>> cursor() = 0;
  // The primary button is held now.
  virtual bool primary_button_down() { return false; }
  // Escape is down now.
  virtual bool escape_down() { return false; }
  // The middle button is held now.
  virtual bool middle_button_down() { return false; }
  // The position and the middle button in one reading: a watcher that
  // looks hundreds of times a second asks the display once a look, not
  // once for each. None when they cannot be read.
  virtual std::optional<PointerLook> look() {
    const auto root = cursor();
    if (!root) return std::nullopt;
    return PointerLook{*root, middle_button_down()};
  }
  // The native handle of the top-level window in front (the active one);
  // none when there is none or it cannot be read.
  virtual std::optional<std::uint64_t> foreground_window() { return std::nullopt; }
  // Root coordinates in `window`'s client coordinates (physical pixels);
  // none when the window cannot be reached.
  virtual std::optional<std::pair<int, int>> to_window(std::uint64_t window, int x, int y) {
    (void)window, (void)x, (void)y;
    return std::nullopt;
  }
  // Sleeps until a key or a pointer button is pressed or released anywhere
  // on the display, `limit` passes or wake() is called; true when input
  // came. A watcher that waits here between looks costs nothing while
  // nobody touches the machine. A probe that cannot tell input returns
  // false at once: its caller then looks at its own pace.
  virtual bool wait_for_input(std::chrono::milliseconds limit) {
    (void)limit;
    return false;
  }
  // Ends a wait_for_input of another thread now; safe from any thread.
  virtual void wake() {}
  // Whether wait_for_input can wait at all.
  virtual bool waits_for_input() const { return false; }
};

// None without a display.
std::unique_ptr<PointerProbe> open_pointer_probe();

}  // namespace vexlo::platform
