#pragma once
// The export request as the editor page sends it (`request` of
// nle_start_export), in its object or its array form.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle::export_run {

struct NleExportRequest {
  json::Value document;
  std::string sequence_id;
  std::string output_path;
  std::string pipeline;
  std::string quality;
  bool hardware_preference = false;
  std::uint32_t output_width = 0;
  std::uint32_t output_height = 0;
  std::uint32_t output_fps = 0;
  std::optional<std::vector<std::uint64_t>> click_sound_events;
  std::optional<json::Value> caption_rasters;
};

Status read_json(const json::Node& node, NleExportRequest& out);

// Puts the caption pictures the page painted for the program's own
// compositor (`captionRasters` of an export's or a preview frame's request,
// none when absent or null) on the document as `_captionRasters`, where the
// compositor's plan reads them. The export and the preview take them alike,
// so the preview draws the captions the export will.
void adopt_caption_rasters(json::Value& document, const json::Value* rasters);

}  // namespace vexlo::nle::export_run
