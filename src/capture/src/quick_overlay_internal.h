#pragma once
// What the quick-access files share: the state's copies and the collapsed
// move that every road back to the button takes.
#include <memory>

#include "vexlo/capture/capture_state.h"
#include "vexlo/capture/quick_overlay.h"

namespace vexlo::capture {
struct CaptureStates;
}
namespace vexlo::settings {
struct SettingsStates;
}

namespace vexlo::capture {

std::shared_ptr<CaptureState> quick_overlay_state(commands::App& app, CaptureStates& capture_states);
QuickOverlayState copy_quick_overlay(CaptureState& state);
settings::Settings current_settings(commands::App& app, settings::SettingsStates& settings_states);
// "quick-overlay-native-collapsed" with the layout, to the page.
void tell_native_collapse(commands::App& app, const QuickOverlayState& state);
// Stores the collapsed geometry and moves the window to the button; tells
// the page when the panel was open and `tell_page` is set.
Status move_collapsed(CaptureState& state, commands::App& app, std::int32_t x, std::int32_t y,
                      const QuickOverlayGeometry& g, bool tell_page);

}  // namespace vexlo::capture
