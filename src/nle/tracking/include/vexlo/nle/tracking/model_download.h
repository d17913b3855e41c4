#pragma once
// The tracking model download: an editor job (kind "tracking-model") that
// holds the model-operation reservation of the model store for its whole
// run, streams the file over HTTPS into a temporary file beside the model,
// checks its size while it arrives and its SHA-256 at the end, and only
// then replaces the model file in one step. A failed, cancelled or
// interrupted download never touches the model file in place.

#include <string_view>

#include "vexlo/commands/app.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/update_safety.h"

namespace vexlo::nle::tracking {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

inline constexpr std::string_view kTrackingModelJobKind = "tracking-model";
inline constexpr std::string_view kTrackingModelBackend = "mediapipe";
inline constexpr std::string_view kTrackingModelUserAgent = "Vexlo-NLE/1";
inline constexpr long kTrackingModelConnectSeconds = 15;
inline constexpr long kTrackingModelRequestSeconds = 600;

// The job's record: "queued" when a download started, "completed" when the
// verified model was already in place (no request is made).
Result<JobProgress> download_tracking_model(const commands::App& app, JobRegistry& state,
                                               const update_safety::UpdateSafety& safety, std::string_view model_id);

}  // namespace vexlo::nle::tracking
