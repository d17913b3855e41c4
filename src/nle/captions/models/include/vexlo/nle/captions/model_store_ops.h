#pragma once
// The standalone operations on the model store: the listing of the four
// models with their state, and the deletion of one model. Both run as
// standalone editor operations, so an update can wait until none runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"
#include "vexlo/update_safety/editor_update_gates.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::captions {

// The JSON list of the four models' records. With a legacy folder, models
// that are absent and unmarked are first recovered from it (this system
// has no legacy folder: the program passes none).
// The error's message is the text the page receives.
Result<std::string> list_caption_models(update_safety::StandaloneGate& gate, const update_safety::UpdateSafety& safety,
                                        const std::optional<std::filesystem::path>& legacy_dir);

// Writes the import marker first (so no legacy copy brings the model back),
// then removes the model file; an absent file is fine.
Status delete_caption_model(update_safety::StandaloneGate& gate, const update_safety::UpdateSafety& safety,
                            std::string_view model_id);

}  // namespace vexlo::nle::captions
