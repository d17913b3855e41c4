/*
 * Starts a caption model download by handing the request to the shared starter with the caption
 * labels, and returns that result as is.
 */
#include "vexlo/nle/captions/caption_model_start.h"

namespace vexlo::nle::captions {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;

Result<JobProgress> start_caption_model_download(const commands::App& app, JobRegistry& state,
                                                    CaptionModelStore& store, std::string_view model_id) {
  return start_model_download(app, state, store, model_id, kCaptionModelLabels);
}

}  // namespace vexlo::nle::captions
