#pragma once
// What presentations keep across commands: their exports and the desktop's
// chooser for a presentation's file.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/commands/state_member.h"

namespace vexlo::presentation {

class PresentationExportSessions;

// The desktop's open chooser for a presentation's file (its title, filter
// name and extensions; none when the user cancels).
using PresentationAssetChooserFunction = std::function<std::optional<std::string>(
    const std::string& title, const std::string& filter, const std::vector<std::string>& extensions)>;

struct PresentationStates {
  VEXLO_PROGRAM_STATE(PresentationStates, PresentationExportSessions, presentation_exports)
  VEXLO_PROGRAM_STATE(PresentationStates, PresentationAssetChooserFunction, presentation_asset_chooser)
};

}  // namespace vexlo::presentation
