#pragma once
// The roads by which pictures enter or leave the group outside the edit
// commands: a finished capture appended or replacing one item, image files
// read as layers, and the composed picture saved as a new file.

#include <cstdint>
#include <string>
#include <vector>

#include "vexlo/capture/screenshot_files.h"
#include "vexlo/collage/group_state.h"
#include "vexlo/settings/settings_document.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::collage {

extern const char* const kLayerGoneText;

// The capture's reply: no saved path, the submitted file's length, the item
// count and the canvas size after the change.
Result<capture::ScreenshotResult> add_capture_to_group(GroupState& state, std::uint64_t token,
                                                       const capture::ScreenshotSubmission& submission,
                                                       Language language);
// The item keeps its id, position, kind, metadata, lock and folder; its size
// becomes the new picture's. A render the group limits refuse puts the old
// picture back.
Result<capture::ScreenshotResult> replace_group_item_from_capture(GroupState& state, std::uint64_t item_id,
                                                                  std::uint64_t token,
                                                                  const capture::ScreenshotSubmission& submission,
                                                                  Language language);

// Reads every file, in order, before any group lock: the format from the
// extension (png, jpg, jpeg, webp, bmp; any case), each file and its
// pixels bounded. The first that fails ends the read with
// "Could not open the image (<path>): <reason>" in the interface language.
Result<std::vector<Pixels>> read_layer_files(const std::vector<std::string>& paths, Language language);

// Admits the group, reads the files, then appends them as one undo step or,
// with `replace`, makes them the new group.
Result<ScreenshotGroupStatus> run_layer_command(GroupState& state, const std::vector<std::string>& paths,
                                                bool replace, Language language);

// Encodes the composed picture in the screenshot format and publishes it as
// "Vexlo_Group-<ns>-<pid>-<seq>.<ext>" in the screenshot folder under the
// publication lease, which is settled on every path. Returns the path.
Result<std::string> save_group_image_file(GroupState& state, const settings::Settings& settings,
                                          update_safety::UpdateLease lease,
                                          const update_safety::UpdateSafety& safety);

}  // namespace vexlo::collage
