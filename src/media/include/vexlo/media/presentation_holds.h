#pragma once
// Presentations and quick recordings while an update is installed: a legacy
// presentation file is held as saved, a finished presentation recording is
// held as its recording package (or, once an editor document adopted it, as
// its assets), and quick outputs check that the update operation they serve
// is still the saved one.
//
// The recording engine's state is read as a record; the caller holds the
// engine's lock for every call that takes it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/unique_fd.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/media/recording_holds.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::media {

// Both paths resolve (links followed) to the same object path.
bool canonical_paths_equal(std::string_view a, std::string_view b);

// ---- Legacy presentation file ------------------------------------------------

struct LegacyPresentationHold {
  std::string path;
  std::string binding;  // saved file binding
  MediaGrantStore store;
  update_safety::UpdateSafety safety;
  std::uint64_t operation = 0;
  fs::UniqueFd parent, file;
};

// The grant store's saved codes, PRESENTATION_LEGACY_PATH, _OPERATION,
// _OUTPUT_CHANGED, _PARENT, _HOLD and the final-path codes.
Result<LegacyPresentationHold> hold_legacy_presentation(const update_safety::UpdateSafety& safety,
                                                        std::uint64_t operation, std::string_view presentation_file,
                                                        MediaGrantStore store);
Status check_legacy_presentation_hold(const LegacyPresentationHold& hold, std::uint64_t operation);
// PRESENTATION_LEGACY_SELECTION_CHANGED when the current selection is
// another path, then the hold check.
Status check_legacy_presentation_selection(const LegacyPresentationHold& hold, std::uint64_t operation,
                                           std::string_view selection);

// ---- Presentation recording --------------------------------------------------

enum class RecordingRuntimeMode { None, Quick, Presentation };

// An editor document reopened from the package just recorded.
struct ReopenedPresentation {
  json::Value document;
  std::uint64_t editor_owner = 0;
  std::uint64_t editor_generation = 0;
  RecordingPackageRecord package;
};

// What these checks read of the recording engine's state.
struct RecordingRuntimeState {
  RecordingRuntimeMode mode = RecordingRuntimeMode::None;
  bool ready = false;  // phase "ready"
  std::optional<std::string> project_path;
  std::optional<std::string> output_path;  // the recording's final video
  RecordingPackageRecord package;
  std::uint64_t generation = 0;
  std::optional<ReopenedPresentation> reopened;
  bool adopted = false;
  bool camera_handed_over = false;
};

struct PresentationProducerHold {
  PackageHold hold;  // kind Full (package) or AssetsOnly (adopted)
  RecordingPackageRecord package;
  std::uint64_t generation = 0;
};

// nullopt when no hold is needed. PRESENTATION_PACKAGE_RECEIPT_MISSING,
// PRESENTATION_PACKAGE_PRODUCER_MISMATCH and the recording hold codes.
Result<std::optional<PresentationProducerHold>> presentation_package_owner_preflight(
    const RecordingRuntimeState& state, const update_safety::UpdateSafety& safety, std::uint64_t operation);
// PRESENTATION_PRODUCER_HOLD_SUPERSEDED once the state moved on.
Status presentation_producer_hold(const PresentationProducerHold& hold, const RecordingRuntimeState& state,
                                  std::uint64_t operation);

// The current presentation package when `package_path` is it (nullptr when
// the path is not the current presentation output).
Result<RecordingPackageRecord> check_presentation_package_receipt(const RecordingRuntimeState& state,
                                                                  std::string_view package_path);
// PRESENTATION_PACKAGE_REOPEN_STALE unless `expected` is the current package.
Status reopen_presentation_package(RecordingRuntimeState& state, std::string_view package_path,
                                   const RecordingPackageRecord& expected, std::uint64_t editor_owner,
                                   std::uint64_t editor_generation, json::Value document);

struct EditorSaveWitness {
  std::string package_root;
  std::string document_id;
  std::uint64_t editor_owner = 0;
  std::uint64_t editor_generation = 0;
};
// True (and the package adopted) when the save is of the pending document.
bool adopt_reopened_presentation(RecordingRuntimeState& state, const EditorSaveWitness& witness);

// The recording engine's state as the editor's open and save see it: `with`
// runs a step on it under the engine's lock and keeps what the step changed
// of the reopened document and the adopted flag.
class PresentationSection {
 public:
  virtual ~PresentationSection() = default;
  virtual void with(const std::function<void(RecordingRuntimeState&)>& step) = 0;
};

// "QUICK_OUTPUT_" + the update-safety refusal, or
// QUICK_OUTPUT_OPERATION_CHANGED.
Status check_quick_output_operation(const update_safety::UpdateSafety& safety, std::uint64_t operation);

}  // namespace vexlo::media
