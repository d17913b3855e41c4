#pragma once
// The program's own brief confirmation, for a desktop that shows no
// notifications (no notification service, no session bus): a small plate in
// the bottom right corner of the monitor under the pointer that closes by
// itself after a few seconds or at a click. A newer one replaces an older.
// It is named WM_CLASS "confirmation" / "Vexlo", so that recordings leave it
// out like the recorder's own windows, and it is withdrawn before a screen
// grab (see window_sync_gtk.cpp).
#include <string>

namespace vexlo::platform::linux_impl {

inline constexpr const char* kConfirmationInstance = "confirmation";

// On the main loop: shown at once; nothing when the program has no display.
void show_confirmation_window(const std::string& title, const std::string& body);

// On the main loop: closes the confirmation shown, if any.
void withdraw_confirmation_window();

}  // namespace vexlo::platform::linux_impl
