#pragma once
// The windows that update safety tracks: every window of the program that
// can hold work (the main window, the editor, the overlays and the small
// chrome windows) is registered with the coordinator under its label, so an
// update preparation knows which windows must be quiet or closed.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::update_safety {

inline constexpr const char* kUntrackedWindow = "UPDATE_PREPARATION_UNTRACKED_WINDOW";

// The class byte a label is registered with; none for a label that is not
// tracked. "overlay-" counts only with a canonical unsigned 64-bit number.
std::optional<std::uint8_t> update_window_class(std::string_view label);

class RuntimeWindowInventory {
 public:
  explicit RuntimeWindowInventory(const UpdateSafety& safety) : safety_(safety) {}

  // A window exists (built, or its page started or finished loading). A
  // known label changes nothing; a new one is registered (the main window
  // also gets the image-editor document role; a capture overlay carries it
  // only while a document is open in it). Errors: kUntrackedWindow,
  // or "UPDATE_PREPARATION_" and the coordinator's error name.
  Status observe(std::string_view label);
  // The window with this label is gone; nothing when it was not tracked.
  void destroyed(std::string_view label);
  // The identity of the tracked window `label`; a window created again has
  // a new one, so a record made for the old window no longer matches.
  std::optional<WindowIdentity> find(std::string_view label) const;
  // Label and identity of every tracked window, in label order.
  std::vector<std::pair<std::string, WindowIdentity>> windows() const;

 private:
  const UpdateSafety& safety_;
  mutable std::mutex mutex_;  // guards windows_; the coordinator's lock is taken inside it
  std::map<std::string, WindowIdentity, std::less<>> windows_;
};

}  // namespace vexlo::update_safety
