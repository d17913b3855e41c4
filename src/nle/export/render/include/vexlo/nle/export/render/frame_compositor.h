#pragma once
// The compositor the render loop drives: it draws the segments and image
// overlays of one frame, bottom to top, into one BGRA8 frame, then the
// captions over it. The CPU compositor of this build decodes the primary
// clip and draws its card over the backdrop, then the image overlays; what
// it cannot draw exactly, admission refuses before the first frame.

#include <cstdint>
#include <memory>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle::export_render {

// Rows of `width` pixels, 4 bytes each (blue, green, red, alpha), no padding.
struct BgraFrame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

class FrameCompositor {
 public:
  virtual ~FrameCompositor() = default;
  // A new output frame: its first item is drawn over its own backdrop,
  // every later one over the picture composed so far.
  virtual void begin_frame() {}
  // A held segment draws its background only and decodes nothing.
  virtual Status compose_segment(std::size_t segment, std::uint64_t scene_time_us, bool held, BgraFrame& frame) = 0;
  virtual Status compose_image_overlay(std::size_t overlay, std::uint64_t scene_time_us, BgraFrame& frame) = 0;
  virtual Status draw_captions(std::uint64_t scene_time_us, BgraFrame& frame) = 0;
  // Frees the segment's decoder; a later frame opens it afresh.
  virtual void release_segment(std::size_t segment) = 0;
  // Makes the segment's pieces before its first frame, its decoder opened
  // and at its first picture: a player with time to spare before a cut
  // spends it there rather than stalling at the cut. Its frames are the
  // ones a segment prepared at its first frame draws.
  virtual Status prepare_segment(std::size_t /*segment*/) { return {}; }
};

// `segments` are the plan's segments, or the plan itself when it has none;
// they must outlive the compositor.
Result<std::unique_ptr<FrameCompositor>> create_cpu_compositor(const CompositorExportPlan& plan,
                                                               std::vector<const CompositorExportPlan*> segments,
                                                               std::uint32_t width, std::uint32_t height);

// Whether the frame scene of the plan at a time holds only what the
// compositor draws: the primary layer (its card with a colour or gradient
// backdrop, housing, shadows, opacity and blend mode), the plain webcam and
// image overlays; no cursor, transition colour, captions, filters, matte or
// image or video background.
Status check_drawable_frame_scene(const CompositorExportPlan& plan, std::uint64_t time_us);

// The webcam's layer as the route draws it: shown, without footage, frame,
// housing or cursor, fully opaque.
Status check_webcam_layer(const StyledLayer& layer);

}  // namespace vexlo::nle::export_render
