#pragma once
// The compatible export route's plan: one sequence of an editor document as
// FFmpeg input arguments and one filter graph. Runs on the caller's thread,
// keeps no state, starts no process and writes nothing; it reads telemetry
// files and tests that media files exist.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/plan/clip_chains.h"

namespace vexlo::nle::export_plan {

struct ExportOutputOverride {
  bool present = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
};

struct ExportPlanInputs {
  std::string sequence_id;
  std::optional<std::string> subtitle_path;  // ASS file burnt into the picture
  ExportOutputOverride output;
  std::optional<std::string> background_image_path;  // the composition's image background
  std::optional<std::string> fonts_dir;              // the program's caption fonts, when present
  // The first timeline time whose picture is wanted (a preview's frame):
  // each clip's footage is then read from a few of its frames before it
  // instead of from the clip's start, so a run for a late frame does not
  // decode and draw all the footage before it. Frames before this time are
  // not the export's. 0 for an export.
  std::uint64_t read_from_us = 0;
  // The last timeline time whose picture is wanted (a paused preview's few
  // frames from `read_from_us` on): clips that begin after it, or end
  // before `read_from_us`, are left out, so a run for one frame decodes and
  // draws none of the footage it would not show. Frames after it are not
  // the export's. 0 for every frame (an export).
  std::uint64_t read_until_us = 0;
  // A preview's run: each clip's footage is scaled down as it is read to
  // the size it is drawn at (with the largest scale and zoom it reaches),
  // so the filters before its own scale work on the pixels the picture
  // keeps instead of the source's (a 1080p recording drawn at a third of
  // that). False for an export, which reads its sources at their size.
  bool sources_at_drawn_size = false;
};

struct FfmpegExportPlan {
  std::vector<std::string> input_args;
  std::string filter_graph;  // chains joined with ";", passed as a filter script
  std::string video_label = "vout";
  std::string frame_rate;  // "num/den"
  std::optional<std::string> audio_label;
  std::uint64_t duration_us = 0;  // the sequence's own, not rounded to frames
  // The sequence's frame the graph's first frame is: 0 for an export, a
  // frame before the one `read_from_us` lies in for a preview's late read.
  std::uint64_t first_frame = 0;
};

// Validates the document, resolves the composition background, splits
// recorded clips at their capture segments and plans the export document.
Result<FfmpegExportPlan> build_ffmpeg_export_plan(const json::Value& document, const ExportPlanInputs& inputs,
                                                  ClipChainBuilder& chains);
// The same with the plain clip chains.
Result<FfmpegExportPlan> build_ffmpeg_export_plan(const json::Value& document, const ExportPlanInputs& inputs);
// Plans an export document that has been through those steps already.
Result<FfmpegExportPlan> plan_export_document(const json::Value& export_document,
                                              const std::optional<EndMotionWindow>& end_motion,
                                              const ExportPlanInputs& inputs, ClipChainBuilder& chains);

// The ASS burn-in filter. The path is escaped twice, as the filter's option
// value and then as filter-graph text, so no character of a file or folder
// name can end the value or inject filter text.
std::string subtitle_filter(std::string_view ass_path, const std::optional<std::string>& fonts_dir);
// A clip's `blendMode`: none for missing, non-text or "normal"; refused when
// unknown ("Unsupported clip blend mode: <value>").
Result<std::optional<std::string>> clip_blend_mode(const json::Value& clip);

}  // namespace vexlo::nle::export_plan
