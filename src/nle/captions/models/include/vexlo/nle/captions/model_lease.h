#pragma once
// The caption family's per-model operation lease: the store's lease (see
// vexlo/models/model_lease.h) with the caption codes and texts. Every
// download, deletion, legacy import and caption generation holds one from
// its reservation to its release.

#include <filesystem>
#include <string>

#include "vexlo/core/result.h"
#include "vexlo/models/model_lease.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::captions {

inline constexpr std::string_view kCaptionModelBusy = "Caption model is busy";
inline constexpr std::string_view kCaptionOperationLeaseLabel = "Caption model operation";
inline constexpr std::string_view kCaptionDestinationLeaseLabel = "Caption model destination";

inline constexpr models::ModelLeaseTexts kCaptionModelLeaseTexts{
    "CAPTION_MODEL_",
    kCaptionOperationLeaseLabel,
    kCaptionDestinationLeaseLabel,
    kCaptionModelBusy,
    "Caption model target is not a regular file",
    "Caption partial cleanup unconfirmed: ",
    ".caption-model",
};

using CaptionModelLease = models::ModelLease;
using CaptionModelPartial = models::ModelPartial;

// "CAPTION_MODEL_" + the refusal's name (payload in parentheses).
std::string caption_model_error_code(const Error& refusal);

// Refusals: the CAPTION_MODEL_ codes alone, "Missing model parent",
// "Missing model name", "Caption model target is not a regular file",
// "Caption model is busy", "Model registry poisoned" and the system's texts,
// under the model store's codes (vexlo/models/model_errors.h).
Result<CaptionModelLease> reserve_caption_model_operation(const std::filesystem::path& destination,
                                                          const update_safety::UpdateSafety& safety);

// ".caption-model-<ns>-<pid>-<seq>.partial" beside the destination.
Result<CaptionModelPartial> create_caption_model_partial(CaptionModelLease& lease);

// "Caption partial cleanup unconfirmed: " + the system's text when the
// temporary file cannot be removed (the model then stays busy).
Status release_caption_model_lease(CaptionModelLease lease);

// True while the registry holds the destination (tests and diagnostics).
bool caption_model_reserved(const std::filesystem::path& destination);

// The named-operation admission of editor work under update safety.
struct NamedOperationLease {
  update_safety::UpdateLease lease;
  update_safety::UpdateSafety safety;
};
// "NLE export admission: " + the refusal's name (NLE_EXPORT_ADMISSION).
Result<NamedOperationLease> admit_named_update_operation(const update_safety::UpdateSafety& safety,
                                                         update_safety::TaskKind kind, std::string_view label);

}  // namespace vexlo::nle::captions
