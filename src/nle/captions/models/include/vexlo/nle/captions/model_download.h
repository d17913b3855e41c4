#pragma once
// The caption model download: an editor job (kind "caption-model") run by
// the model store's download thread with the caption family's texts: the
// file's size and SHA-1 are checked against the catalogue before the model
// file is replaced in one step.

#include "vexlo/commands/app.h"
#include "vexlo/models/leased_model_store.h"
#include "vexlo/models/model_download_run.h"
#include "vexlo/nle/captions/model_lease.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/captions/caption_model_entry.h"
#include "vexlo/nle/captions/caption_model_start.h"

namespace vexlo::nle::captions {

inline constexpr std::string_view kCaptionModelUserAgent = "Vexlo-NLE/1";
inline constexpr long kCaptionModelConnectSeconds = 15;
// No limit on the whole transfer (the largest model takes half an hour on
// a 4 Mbit/s line); a connection that delivers nothing this long fails.
inline constexpr long kCaptionModelInactivitySeconds = 60;

// The caption family's download: the "captions" slot, the request's
// limits and the texts of its failures.
const models::ModelDownloadFamily& caption_model_download_family();

// The store the download start (start_caption_model_download) works on:
// the catalogue, the model folder under the local data folder and the
// caption family's leases and download.
models::LeasedModelStore caption_model_store(const commands::App& app, update_safety::UpdateSafety safety);

}  // namespace vexlo::nle::captions
