// The worker's frame loop: per frame, the segments and overlays visible at
// its scene time composed bottom to top, captions over them, encoded with
// the frame's exact sample time and duration.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "frame_encode_stage.h"
#include "h264_file_writer.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/render/frame_timing.h"

namespace vexlo::nle::export_render {

namespace {

Error render_error(std::string message) { return make_error("D3D11_EXPORT_RENDER", std::move(message)); }

// One thing to draw in a frame. `index` counts within the list its kind belongs to, and a lower
// `key` is drawn further down.
struct FrameItem {
  int kind;  // 0 segment, 1 image overlay
  std::size_t index;
  std::uint64_t key;
};

// A plan without segments stands as its own single segment, so the list is never empty. The
// pointers reach into `plan`, which must outlive them.
std::vector<const CompositorExportPlan*> segment_list(const CompositorExportPlan& plan) {
  std::vector<const CompositorExportPlan*> list;
  for (const CompositorExportPlan& s : plan.segments) list.push_back(&s);
  if (list.empty()) list.push_back(&plan);
  return list;
}

// The end is exclusive: a start of 1000000 and a duration of 500000 cover 1000000 to 1499999, so
// clips laid end to end never both show. A sum past the 64-bit range stops at its maximum instead
// of wrapping to a small end.
bool active(std::uint64_t start, std::uint64_t duration, std::uint64_t t) {
  const std::uint64_t end = start > UINT64_MAX - duration ? UINT64_MAX : start + duration;
  return start <= t && t < end;
}

std::vector<FrameItem> frame_items(const CompositorExportPlan& plan, const std::vector<const CompositorExportPlan*>& segments,
                                   std::uint64_t t) {
  std::vector<FrameItem> items;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (active(segments[i]->primaryStartUs, segments[i]->primaryDurationUs, t))
      items.push_back({0, i, segments[i]->primaryClipOrdinal});
  for (std::size_t i = 0; i < plan.imageOverlays.size(); ++i)
    if (active(plan.imageOverlays[i].startUs, plan.imageOverlays[i].durationUs, t))
      items.push_back({1, i, plan.imageOverlays[i].ordinal});
  // At equal ordinals a segment lies under an image, then the list's order decides. No two items
  // compare equal, so the unstable sort gives the same order on every run.
  std::sort(items.begin(), items.end(), [](const FrameItem& a, const FrameItem& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.index < b.index;
  });
  return items;
}

// Picks the segment to lay beneath a frame whose lowest item is not a segment. It is the last one
// in the list that has started, or the first when none has. With segments at 0 to 2 s and 5 to 8
// s, a frame at 3 s holds the first.
std::optional<std::size_t> held_segment(const std::vector<const CompositorExportPlan*>& segments,
                                        const std::vector<FrameItem>& items, std::uint64_t t) {
  if (!items.empty() && items.front().kind == 0) return std::nullopt;
  std::size_t held = 0;
  for (std::size_t i = 0; i < segments.size(); ++i)
    if (segments[i]->primaryStartUs <= t) held = i;
  return held;
}

// |width × ch − height × cw| ≤ cw + ch, in 128 bits.
bool aspect_matches(std::uint32_t width, std::uint32_t height, const CompositorExportPlan& plan) {
  // On a 1920 × 1080 canvas, 854 × 480 gives 922320 − 921600 = 720, within the limit of 3000, so
  // rounding to whole pixels passes. 640 × 480 gives −230400 and is refused.
  const __int128 lhs = __int128(width) * plan.canvasHeight - __int128(height) * plan.canvasWidth;
  const __int128 limit = __int128(plan.canvasWidth) + plan.canvasHeight;
  return (lhs < 0 ? -lhs : lhs) <= limit;
}

void remove_quietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

// The data is flushed to disk before the rename, so that the final name does not come to stand for
// contents still unwritten. The flush is best effort; only a failed rename is an error.
Status publish_partial(const std::string& partial, const std::string& output) {
  const int fd = ::open(partial.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
  std::error_code ec;
  std::filesystem::rename(partial, output, ec);
  if (ec) return render_error("publish compositor video " + output + ": " + ec.message());
  return {};
}

// Composition and encoding overlap: the encoder's thread converts and
// encodes one frame while this thread composes the next.
Status frame_loop(const CompositorRenderRequest& request, FrameCompositor& compositor, H264FileWriter& writer,
                  const std::atomic<bool>& cancel) {
  const CompositorExportPlan& plan = *request.plan;
  ExportFrameComposer composer(plan, compositor);
  const std::uint64_t count = export_frame_count(plan.sequenceDurationUs, request.fps);
  FrameEncodeStage encoder(writer, request.width, request.height);
  VX_TRY(encoder.start());
  for (std::uint64_t n = 0; n < count; ++n) {
    // Looked at once per frame, so a cancel takes effect between frames and returns as an error,
    // which keeps the file from being published.
    if (cancel.load()) return render_error("cancelled");
    const FrameTimes t = export_frame_times(n, request.fps, plan.sequenceDurationUs);
    report_worker_stage("release-inactive-layers frame=" + std::to_string(n) +
                        " scene_time_us=" + std::to_string(t.sceneTimeUs));
    VX_TRY(composer.compose(t.sceneTimeUs, encoder.picture(), n));
    // A frame left with no duration at the sequence's end is not submitted, and the loop ends
    // there as a success.
    if (t.end100 <= t.t100) break;
    VX_TRY(encoder.submit(n, static_cast<std::int64_t>(t.t100), static_cast<std::int64_t>(t.end100 - t.t100),
                          t.outTimeUs));
  }
  return encoder.drain();
}

}  // namespace

// Gives callers the very list the composer indexes, so that an index names the same segment on
// both sides.
std::vector<const CompositorExportPlan*> export_segment_list(const CompositorExportPlan& plan) { return segment_list(plan); }

ExportFrameComposer::ExportFrameComposer(const CompositorExportPlan& plan, FrameCompositor& compositor)
    : plan_(plan),
      compositor_(compositor),
      segments_(segment_list(plan)),
      prepared_(segments_.size(), false),
      early_(segments_.size(), false) {}

// Prepares at most one segment a call and returns whether it did, so a caller can spread the work
// out. Segments already started are passed over.
Result<bool> ExportFrameComposer::prepare_next(std::uint64_t scene_time_us) {
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const std::uint64_t start = segments_[i]->primaryStartUs;
    if (prepared_[i] || start <= scene_time_us || start - scene_time_us > kPrepareReachUs) continue;
    VX_TRY(compositor_.prepare_segment(i));
    // Marked only once preparing succeeded, so a failed segment is tried again on the next call.
    prepared_[i] = early_[i] = true;
    return true;
  }
  return false;
}

// Releases the segments this time no longer needs, then draws: the held segment, the items from
// bottom to top, and the captions.
Status ExportFrameComposer::compose(std::uint64_t scene_time_us, BgraFrame& frame, std::uint64_t frame_number) {
  const std::vector<FrameItem> items = frame_items(plan_, segments_, scene_time_us);
  const std::optional<std::size_t> held = held_segment(segments_, items, scene_time_us);
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const bool kept = (held && *held == i) ||
                      std::any_of(items.begin(), items.end(), [&](const FrameItem& it) { return it.kind == 0 && it.index == i; });
    // A segment prepared ahead waits for its start while the frames stay
    // within the reach before it.
    const std::uint64_t start = segments_[i]->primaryStartUs;
    const bool waiting = early_[i] && scene_time_us < start && start - scene_time_us <= kPrepareReachUs;
    // The early mark goes once the segment is drawn, its start has passed or the time moves out of
    // reach. From then on the segment is released at the first frame that does not use it, even
    // one just before its start.
    if (kept || !waiting) early_[i] = false;
    if (!kept && !waiting && prepared_[i]) {
      compositor_.release_segment(i);
      prepared_[i] = false;
    }
  }
  bool composed = false;
  compositor_.begin_frame();
  if (held) {
    VX_TRY(compositor_.compose_segment(*held, scene_time_us, true, frame));
    composed = true;
  }
  for (const FrameItem& item : items) {
    if (item.kind == 0) {
      // Set before composing, so that a segment whose composing fails is still released by a later
      // call.
      prepared_[item.index] = true;
      VX_TRY(compositor_.compose_segment(item.index, scene_time_us, false, frame));
    } else {
      VX_TRY(compositor_.compose_image_overlay(item.index, scene_time_us, frame));
    }
    composed = true;
  }
  // `held_segment` names a segment whenever the frame has no items, so this stands as a guard on
  // that rule.
  if (!composed) return render_error("D3D11 scene produced no background");
  report_worker_stage("captions frame=" + std::to_string(frame_number) + " scene_time_us=" +
                      std::to_string(scene_time_us));
  return compositor_.draw_captions(scene_time_us, frame);
}

// Checks the request before touching any file, then writes the partial file, finalizes it, lets
// the writer go and renames. Each failure after the writer is asked for removes the partial file.
Status render_with_compositor(const CompositorRenderRequest& request, FrameCompositor& compositor,
                              const std::atomic<bool>& cancel) {
  const CompositorExportPlan& plan = *request.plan;
  quiet_media_logging();
  // Zero sizes or rate would reach per-frame divisions and the encoder.
  if (request.width == 0 || request.height == 0 || request.fps == 0)
    return render_error("Compositor output raster or frame rate is invalid");
  if (!aspect_matches(request.width, request.height, plan))
    return render_error("D3D11 v1 output aspect must match the authored sequence canvas");
  const H264Preset* preset = find_h264_preset(request.quality);
  if (preset == nullptr) return render_error("D3D11 surface quality " + request.quality + " is not implemented");
  // The file takes its name only once it is whole: a failed or killed
  // worker never leaves a partial MP4 where the parent looks.
  const std::string partial = request.videoOutput + ".partial";
  // Clears what a killed worker may have left under the same name.
  remove_quietly(partial);
  auto writer = H264FileWriter::create(partial, request.width, request.height, request.fps, *preset);
  if (!writer.ok()) {
    remove_quietly(partial);
    return std::move(writer).error();
  }
  Status looped = frame_loop(request, compositor, **writer, cancel);
  if (looped.ok()) {
    report_worker_stage("finalize-video");
    // Only a loop that ran to its end is finalized; a failure here is handled like a failed frame.
    looped = (*writer)->finalize();
  }
  report_worker_stage("release-render-resources");
  // The writer is destroyed before the file is removed or published, so that nothing it still does
  // to the file comes after the flush and rename.
  writer->reset();
  if (!looped.ok()) {
    remove_quietly(partial);
    return looped;
  }
  Status published = publish_partial(partial, request.videoOutput);
  if (!published.ok()) remove_quietly(partial);
  return published;
}

// The compositor is built on the same segment list the composer makes from this plan, so their
// indices agree. `segments` is declared first and so outlives the compositor.
Status render_compositor_export(const CompositorRenderRequest& request, const std::atomic<bool>& cancel) {
  const std::vector<const CompositorExportPlan*> segments = segment_list(*request.plan);
  VX_ASSIGN_OR_RETURN(auto compositor, create_cpu_compositor(*request.plan, segments, request.width, request.height));
  return render_with_compositor(request, *compositor, cancel);
}

}  // namespace vexlo::nle::export_render
