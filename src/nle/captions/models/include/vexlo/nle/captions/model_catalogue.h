#pragma once
// The four caption models the program knows, where their files live, and the
// recovery of model files that an earlier installation left in a legacy
// folder. A model counts as present only when its file has the catalogue's
// exact size and SHA-1 (verify_caption_model_file).
//
// Model files: <local data>/models/whisper/ggml-<id>.bin. The import marker
// of a model, ggml-<id>.legacy-imported beside it, says that its legacy copy
// was dealt with and must never come back (also after a deletion).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/nle/captions/caption_model_entry.h"

namespace vexlo::nle::captions {

using CaptionModelLease = models::ModelLease;

inline constexpr std::string_view kUnknownCaptionModelText = "Unknown caption model";

// The rows in catalogue order (a test build's overrides applied).
std::vector<CaptionCatalogueModel> caption_model_catalogue();
// Exact, case-sensitive id; "Unknown caption model" (CAPTION_MODEL_UNKNOWN).
Result<CaptionCatalogueModel> find_caption_model(std::string_view id);
std::string caption_model_file_name(const CaptionCatalogueModel& row);  // ggml-<id>.bin
// "<base URL>resolve/main/ggml-<id>.bin".
std::string caption_model_url(const CaptionCatalogueModel& row);
// The CA bundle a test build names; none in the program (the system's).
std::optional<std::string> caption_model_ca_bundle();

// The model file's path: "Resolve caption model directory: " + the reason
// (CAPTION_MODEL_DIR) when the data folder cannot be found.
Result<std::filesystem::path> resolve_caption_model_dir(const CaptionCatalogueModel& row);
// The model path with its extension replaced by "legacy-imported".
std::filesystem::path caption_model_marker_path(const std::filesystem::path& model_path);

// The listing's record of one row (never fails).
CaptionModelEntry caption_model_status(const CaptionCatalogueModel& row);

// ---- Legacy copies ------------------------------------------------------------

bool legacy_caption_model_available(const std::filesystem::path& model_path, const std::filesystem::path& legacy_dir,
                                    const CaptionCatalogueModel& row);
// Brings a verifying legacy copy to the lease's destination and writes the
// marker; success when there is nothing to import. A copy that cannot be
// brought over is CAPTION_MODEL_RECOVERY.
Status import_legacy_caption_model(CaptionModelLease& lease, const std::filesystem::path& legacy_dir,
                                   const CaptionCatalogueModel& row);
// "Recover caption model: " + the system's reason: a legacy copy that was
// found but could not be brought over.
std::string caption_model_recovery_message(std::string_view os_error);
// Creates the empty marker (an existing one is fine) and flushes it; its
// failure is CAPTION_MODEL_MARKER.
Status mark_legacy_caption_import(const std::filesystem::path& model_path);

}  // namespace vexlo::nle::captions
