#pragma once
// Text recognition wired into the capture flow's service hooks.

#include <filesystem>
#include <memory>
#include <optional>

#include "vexlo/capture/capture_state.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::app {

// Answers the capture side's recognition hooks with the recognition service
// (models in `resources`/models, never elsewhere) and starts the engine's
// warm-up. Manages the recognition commands' state.
void install_ocr(commands::App& app, capture::CaptureServices& services, capture::CaptureState& capture_state,
                 std::shared_ptr<settings::SettingsState> settings_state,
                 const std::optional<std::filesystem::path>& resources);

}  // namespace vexlo::app
