/*
 * Fills an export request from a JSON node through one reader chain, which fixes each key's name
 * and whether it may be absent.
 */
#include "vexlo/nle/export_run/export_request.h"

namespace vexlo::nle {

// Only the click sounds and caption rasters are optional. Sizes and frame rate get no range check
// in this chain.
Status read_json(const json::Node& node, NleExportRequest& out) {
  return json::RecordReader("NleExportRequest")
      .required("document", out.document)
      .required("sequenceId", out.sequence_id)
      .required("outputPath", out.output_path)
      .required("pipeline", out.pipeline)
      .required("quality", out.quality)
      .required("hardwarePreference", out.hardware_preference)
      .required("outputWidth", out.output_width)
      .required("outputHeight", out.output_height)
      .required("outputFps", out.output_fps)
      .optional("clickSoundEvents", out.click_sound_events)
      .optional("captionRasters", out.caption_rasters)
      .read(node);
}

}  // namespace vexlo::nle
