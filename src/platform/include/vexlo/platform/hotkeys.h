#pragma once
// System-wide keyboard shortcuts: registration for the whole user session,
// press and release events, and the keyboard state at this moment.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "vexlo/core/result.h"

namespace vexlo::platform {

enum HotkeyModifier : std::uint8_t {
  kHotkeyShift = 1 << 0,
  kHotkeyControl = 1 << 1,
  kHotkeyAlt = 1 << 2,
  kHotkeySuper = 1 << 3,
};

// `key` is a canonical key name: "A"–"Z", "0"–"9", "F1"–"F24", "Space",
// "Enter", "Tab", "Backspace", "Delete", "Insert", "Escape", "Home", "End",
// "PageUp", "PageDown", "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight",
// "PrintScreen", "Pause", "ScrollLock", "NumLock", "CapsLock", "Plus", "Minus",
// "Equal", "Comma", "Period", "Slash", "Backslash", "Semicolon", "Quote",
// "Backquote", "BracketLeft", "BracketRight".
struct Hotkey {
  std::uint8_t modifiers = 0;
  std::string key;
  bool operator==(const Hotkey&) const = default;
};

struct KeyboardState {
  bool print_screen = false;
  bool super = false;
  bool control = false;
  bool alt = false;
  bool shift = false;
};

// Error code of a combination that another program already holds.
inline constexpr const char* kHotkeyTaken = "HOTKEY_TAKEN";

class GlobalHotkeys {
 public:
  virtual ~GlobalHotkeys() = default;
  // Holds the combination for the session; refused (kHotkeyTaken) when
  // another program holds it. Registering a held combination again is fine.
  virtual Status register_hotkey(const Hotkey& hotkey) = 0;
  virtual Status unregister_all() = 0;
  // Called on the facility's own thread for every press and release of a
  // registered combination.
  virtual void set_handler(std::function<void(const Hotkey& hotkey, bool pressed)> handler) = 0;
  virtual KeyboardState keyboard_state() = 0;
  // Success, or why this facility holds no combination at all.
  virtual Status available() const = 0;
};

// The desktop's facility. Without one (a headless run, no display) a
// facility that holds nothing: `available` says why, every registration is
// refused with kHotkeyTaken and the keyboard shows no key held.
std::unique_ptr<GlobalHotkeys> open_global_hotkeys();

}  // namespace vexlo::platform
