#pragma once
// The start-up check that every place where native work can touch user
// data is hooked into update safety, and the fourteen coverage boundaries
// it then registers. Until all are registered no update can be installed in
// this process.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/error_text.h"
#include "vexlo/core/result.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/update_safety/window_inventory.h"

namespace vexlo::update_safety {

// What the start-up found managed, in the order it is checked.
struct UpdateHookStates {
  std::optional<UpdateSafety> safety;
  std::shared_ptr<RuntimeWindowInventory> inventory;
  bool settings_owner = false;   // the preferences' update owner
  bool library_owner = false;    // the image editor's user library owner
  bool editor_documents = false; // the image-editor document owners
  bool nle = false;              // the video editor's state
  bool producers = false;        // the application state holding the video producers
  bool download = false;         // the updater's download state
};

struct CoverageBoundarySpec {
  std::uint8_t index = 0;
  std::vector<std::string> participants;
  std::string evidence;
};

// The fourteen boundaries in index order.
const std::vector<CoverageBoundarySpec>& update_coverage_boundaries();

// The first failing hook's code ("UPDATE_HOOK_..."), or every boundary
// registered in order (the first refused one's code ends the walk).
Result<void> verify_update_hooks(const UpdateHookStates& states);

// "Official update hooks unavailable: " and the code.
std::string update_hooks_unavailable_line(const std::string& code);

}  // namespace vexlo::update_safety
