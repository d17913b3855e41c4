#pragma once
// Text recognition wired into the capture flow's services.

#include <filesystem>
#include <memory>
#include <optional>

#include "vexlo/capture/capture_state.h"
#include "vexlo/settings/settings_service.h"
#include "vexlo/app/program_states.h"

namespace vexlo::app {

// The capture side's services with recognition answered by the recognition
// service (models in `resources`/models, never elsewhere); manages the
// recognition commands' state.
std::shared_ptr<capture::CaptureServices> install_ocr(commands::App& app, ProgramStates& program_states,
                                                      std::shared_ptr<settings::SettingsState> settings_state,
                                                      const std::optional<std::filesystem::path>& resources);

// Loads the recognition engine in the background, so the program's first
// recognition does not wait for it; a one-shot tool has no use for it.
void start_text_recognition_warmup();

}  // namespace vexlo::app
