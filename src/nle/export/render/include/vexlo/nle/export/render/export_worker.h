#pragma once
// The isolated export worker: reads the request file the exporting side
// wrote, resolves the plan again, renders and encodes the video-only MP4.
// Between the steps it reports "worker_stage=<text>" lines on standard
// error, and one "out_time_us=<µs>" line per encoded frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

using vexlo::nle::captions::read_json;
using vexlo::nle::read_json;

// The request file is read to at most this many bytes.
inline constexpr std::uint64_t kWorkerRequestLimit = 256ull * 1024 * 1024;

struct CompositorExportWorkerRequest {
  json::Value document;
  std::string sequenceId;
  std::string videoOutput;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
  std::string quality;
};

// The request file's members, for the program that writes it and the worker
// that reads it.
inline constexpr auto kCompositorExportWorkerRequestFields = [](auto& r, auto&& field) {
  field("document", r.document, json::Absent::Fails);
  field("sequenceId", r.sequenceId, json::Absent::Fails);
  field("videoOutput", r.videoOutput, json::Absent::Fails);
  field("width", r.width, json::Absent::Fails);
  field("height", r.height, json::Absent::Fails);
  field("fps", r.fps, json::Absent::Fails);
  field("quality", r.quality, json::Absent::Fails);
};

Status read_json(const json::Node& node, CompositorExportWorkerRequest& out);
// Compact, members in the table's order.
void write_json(const CompositorExportWorkerRequest& request, json::Writer& w);
Result<CompositorExportWorkerRequest> read_compositor_export_worker_request(std::string_view text);

// Makes report_worker_stage print; nothing clears it.
void enable_worker_stage_reporting();
// Records the line in the diagnostics log, then writes it; nothing before
// enable_worker_stage_reporting.
void report_worker_stage(std::string_view text);
// "out_time_us=<µs>" on standard error (the diagnostics log drops it).
void emit_progress(std::uint64_t out_time_us);

struct CompositorRenderRequest {
  const CompositorExportPlan* plan = nullptr;
  std::string videoOutput;
  std::string quality;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t fps = 0;
};

// The plan's segments, or the plan itself when it has none.
std::vector<const CompositorExportPlan*> export_segment_list(const CompositorExportPlan& plan);

// One output frame as the export draws it: the segments and image overlays
// visible at the scene time bottom to top, the captions over them. Segments
// no longer on screen let their decoders go. The export's loop and the
// editor's preview both draw through it, so the two pictures cannot drift.
class ExportFrameComposer {
 public:
  ExportFrameComposer(const CompositorExportPlan& plan, FrameCompositor& compositor);
  // `frame_number` only names the frame in the stage lines.
  Status compose(std::uint64_t scene_time_us, BgraFrame& frame, std::uint64_t frame_number = 0);
  // Prepares the first segment that starts after the time and within the
  // reach of it (kPrepareReachUs), as a frame at its start would; whether
  // one was. A segment prepared so is kept until its start while the frames
  // asked stay within the reach before it.
  Result<bool> prepare_next(std::uint64_t scene_time_us);

  static constexpr std::uint64_t kPrepareReachUs = 1'000'000;

 private:
  const CompositorExportPlan& plan_;
  FrameCompositor& compositor_;
  std::vector<const CompositorExportPlan*> segments_;
  std::vector<bool> prepared_;
  std::vector<bool> early_;  // prepared ahead of its first frame
};

// Renders every frame into `<videoOutput>.partial` and renames it to
// `videoOutput` once the file is complete; a failure removes the partial
// file, so the output path only ever holds a whole MP4.
Status render_compositor_export(const CompositorRenderRequest& request, const std::atomic<bool>& cancel);
// The same loop over a given compositor.
Status render_with_compositor(const CompositorRenderRequest& request, FrameCompositor& compositor,
                              const std::atomic<bool>& cancel);

// The whole worker run; the error's message is the worker_error text.
Status run_compositor_export_worker(const std::string& request_path);

// The first asset the sequence's clips use (in `trackIds` order) whose file
// is not there: marked offline, or its file gone or not a regular file, as
// the Compatible route refuses it. A failed worker's run is named by it, so
// the person hears which file went away rather than that the export failed.
std::optional<std::string> missing_source_asset(const json::Value& document, std::string_view sequence_id);

}  // namespace vexlo::nle::export_render
