#pragma once
// Text recognition wired into the capture flow's services.

#include <filesystem>
#include <memory>
#include <optional>

#include "vexlo/capture/capture_state.h"
#include "vexlo/settings/settings_service.h"

namespace vexlo::app {

// The capture side's services with recognition answered by the recognition
// service (models in `resources`/models, never elsewhere); starts the
// engine's warm-up and manages the recognition commands' state.
std::shared_ptr<capture::CaptureServices> install_ocr(commands::App& app,
                                                      std::shared_ptr<settings::SettingsState> settings_state,
                                                      const std::optional<std::filesystem::path>& resources);

}  // namespace vexlo::app
