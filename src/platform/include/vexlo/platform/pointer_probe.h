#pragma once
// The keyboard's Ctrl and Escape keys, the pointer's position and its
// primary button, read on a display
// connection of the probe's own so that a thread other than the main loop
// may poll them.

#include <memory>
#include <optional>
#include <utility>

namespace vexlo::platform {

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
};

// None without a display.
std::unique_ptr<PointerProbe> open_pointer_probe();

}  // namespace vexlo::platform
