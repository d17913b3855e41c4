#pragma once
// The start of a caption model download: the model store's start (see
// vexlo/models/model_download_start.h) with the caption family's job kind,
// backend and refusal. There is no legacy model location to import from on
// this system.

#include <string_view>

#include "vexlo/models/model_download_start.h"

namespace vexlo::nle::captions {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

inline constexpr std::string_view kUnknownCaptionModel = "Unknown caption model";
inline constexpr std::string_view kCaptionModelJobKind = "caption-model";
inline constexpr std::string_view kCaptionModelBackend = "whisper.cpp";

using CaptionModelFile = models::ModelFile;
using CaptionModelStore = models::ModelStore;
using models::ModelDownloadLabels;
using models::start_model_download;

inline constexpr ModelDownloadLabels kCaptionModelLabels{kCaptionModelJobKind, kCaptionModelBackend,
                                                         kUnknownCaptionModel};

Result<JobProgress> start_caption_model_download(const commands::App& app, JobRegistry& state,
                                                    CaptionModelStore& store, std::string_view model_id);

}  // namespace vexlo::nle::captions
