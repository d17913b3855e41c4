#include "vexlo/nle/export/run/export_request.h"

namespace vexlo::nle::export_run {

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
      // The page's array form may stop after the nine required values, so
      // the two last ones are absent past its end as well as when missing.
      .defaulted("clickSoundEvents", out.click_sound_events, std::optional<std::vector<std::uint64_t>>{})
      .defaulted("captionRasters", out.caption_rasters, std::optional<json::Value>{})
      .read(node);
}

void adopt_caption_rasters(json::Value& document, const json::Value* rasters) {
  if (rasters && !rasters->is_null() && document.is_object()) document["_captionRasters"] = *rasters;
}

}  // namespace vexlo::nle::export_run
