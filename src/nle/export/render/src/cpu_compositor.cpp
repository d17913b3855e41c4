// The compositor of this build on the CPU. A plain recording on a flat
// colour is placed directly: the plan's background colour, then the primary
// clip's decoded frame placed by its layer's crop and matrix (source pixels
// about the crop's centre, mapped to the canvas about its centre, then
// scaled to the output) with bilinear sampling and its opacity. A card with
// backdrop, corners, housing, shadows, blend mode or the exact cursor, the
// webcam and the image overlays go through the layer kernel. The recording's
// source filters and colour adjustment are applied to its decoded frame
// first. Everything else was refused by admission.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include "caption_layers.h"
#include "cursor_raster.h"
#include "exact_cursor.h"
#include "filter_kernels.h"
#include "image_background.h"
#include "layer_constants.h"
#include "person_matte.h"
#include "scene_kernel.h"
#include "still_image.h"
#include "decode_position.h"
#include "video_decoder.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/render/frame_compositor.h"
#include "vexlo/nle/document/scene.h"

namespace vexlo::nle::export_render {

namespace {

std::uint8_t to_byte(float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

void fill(BgraFrame& frame, const RgbaColor& c) {
  const std::uint8_t px[4] = {to_byte(c.blue), to_byte(c.green), to_byte(c.red), 255};
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) std::copy(px, px + 4, frame.pixels.begin() + i);
}

// The numbers place works out once for a layer and the two drawing paths then read. The inverse
// runs from output to source, so each output pixel looks up its own source position and no holes
// appear when the layer is enlarged.
struct Placement {
  double inverse[4];      // output offset -> source offset about the crop centre
  double centre_x, centre_y, shift_x, shift_y;
  double crop_x0, crop_y0, crop_x1, crop_y1;  // source pixels
};

// A layer at its own size over the whole output, uncropped and unmoved: the
// copy is exact. Any other placement goes through the card kernel, whose
// even snapping and Lanczos taps put every pixel where the FFmpeg route puts
// it.
bool covers_output(const StyledLayer& layer, const BgraFrame& source, std::uint32_t width, std::uint32_t height) {
  const auto& m = layer.matrix;
  const auto near = [](double v, double to) { return std::abs(v - to) <= 1e-9; };
  return source.width == width && source.height == height && near(m[0], 1) && near(m[1], 0) && near(m[2], 0) &&
         near(m[3], 0) && near(m[4], 1) && near(m[5], 0) && near(layer.crop.left, 0) && near(layer.crop.top, 0) &&
         near(layer.crop.right, 0) && near(layer.crop.bottom, 0);
}

// Fills p and returns false when there is nothing to draw: a matrix collapsed to no area, or crops
// that leave no width or height. The caller then leaves the frame as it is. p may be partly
// written in that case.
bool place(const StyledLayer& layer, const BgraFrame& source, std::uint32_t width, std::uint32_t height,
           const CompositorExportPlan& plan, Placement& p) {
  const double ws = source.width, hs = source.height;
  const double sx = double(width) / plan.canvasWidth, sy = double(height) / plan.canvasHeight;
  const auto& m = layer.matrix;
  // The output scale multiplies whole rows of the matrix, as it acts after the layer's own
  // transform. A canvas 1920 wide drawn 960 wide has sx 0.5; with an identity matrix and the same
  // ratio in height, a and d are 0.5, det is 0.25 and the inverse scale is 2, so one output pixel
  // steps two source pixels.
  const double a = sx * m[0], b = sx * m[1], c = sy * m[3], d = sy * m[4];
  const double det = a * d - b * c;
  if (!std::isfinite(det) || std::abs(det) < 1e-12) return false;
  p.inverse[0] = d / det;
  p.inverse[1] = -b / det;
  p.inverse[2] = -c / det;
  p.inverse[3] = a / det;
  p.centre_x = width / 2.0;
  p.centre_y = height / 2.0;
  p.shift_x = sx * m[2];
  p.shift_y = sy * m[5];
  // Crops are fractions of the source, so left 0.1 on a width of 1920 starts at pixel 192. The
  // begin is inclusive and the end exclusive in both drawing paths.
  p.crop_x0 = layer.crop.left * ws;
  p.crop_y0 = layer.crop.top * hs;
  p.crop_x1 = ws - layer.crop.right * ws;
  p.crop_y1 = hs - layer.crop.bottom * hs;
  return p.crop_x1 > p.crop_x0 && p.crop_y1 > p.crop_y0;
}

// One axis of a layer's placement: for each output position, the two source
// positions it blends and the weight of the second in 1/256, or outside.
struct AxisTaps {
  std::vector<std::uint32_t> first, second;
  std::vector<std::uint16_t> weight;
  std::vector<bool> inside;
};

// Works out one axis on its own, which is possible because without rotation or shear a column's
// source position does not depend on the row. With 4 outputs over 2 source pixels, centre 2, no
// shift, crop centre 1 and inverse scale 0.5, output 1 maps to 1 + 0.5 × (1.5 - 2) = 0.75; less
// half a pixel that is 0.25, so it blends pixels 0 and 1 with weight 64.
AxisTaps axis_taps(std::uint32_t outputs, double centre, double shift, double inverse_scale, double crop_centre,
                   double crop_begin, double crop_end, std::uint32_t source_size) {
  AxisTaps taps;
  taps.first.resize(outputs);
  taps.second.resize(outputs);
  taps.weight.resize(outputs);
  taps.inside.resize(outputs);
  for (std::uint32_t o = 0; o < outputs; ++o) {
    const double s = crop_centre + inverse_scale * (o + 0.5 - centre - shift);
    // Tested on the position before clamping, so an output outside the crop is skipped and does
    // not smear the edge pixel outwards.
    taps.inside[o] = s >= crop_begin && s < crop_end;
    // Pixel centres lie at halves, hence the 0.5. The clamp holds positions in the outer half
    // pixel on the edge pixel, and at the last pixel second equals first, so no read runs past the
    // source.
    const double at = std::clamp(s - 0.5, 0.0, source_size - 1.0);
    const auto first = static_cast<std::uint32_t>(at);
    taps.first[o] = first;
    taps.second[o] = std::min(first + 1, source_size - 1);
    taps.weight[o] = static_cast<std::uint16_t>(std::lround((at - first) * 256));
  }
  return taps;
}

void blend_pixel(const std::uint32_t sample[4], std::uint32_t opacity256, std::uint8_t* d) {
  // sample holds 16-bit fixed point (value × 256 × 256); alpha scaled by opacity.
  const std::uint32_t alpha = (sample[3] >> 16) * opacity256;  // 0..255×256
  for (int i = 0; i < 3; ++i) {
    const std::int64_t src = sample[i] >> 16;
    // 65280 is 255 × 256, the largest alpha, and 32640 is half of it. At full alpha, a frame value
    // of 100 under a source of 200 moves by (100 × 65280 + 32640) / 65280, which is 100.
    d[i] = static_cast<std::uint8_t>(d[i] + ((src - d[i]) * alpha + 32640) / 65280);
  }
  d[3] = 255;
}

// Scale and translation only: the taps of each row and column are worked
// out once, the rows blended in parallel.
void draw_axis_aligned(const BgraFrame& src, const Placement& p, float opacity, BgraFrame& frame) {
  const double cx = (p.crop_x0 + p.crop_x1) / 2, cy = (p.crop_y0 + p.crop_y1) / 2;
  const AxisTaps xs = axis_taps(frame.width, p.centre_x, p.shift_x, p.inverse[0], cx, p.crop_x0, p.crop_x1, src.width);
  const AxisTaps ys = axis_taps(frame.height, p.centre_y, p.shift_y, p.inverse[3], cy, p.crop_y0, p.crop_y1, src.height);
  const auto opacity256 = static_cast<std::uint32_t>(std::lround(opacity * 256));
  // Pixel for pixel (the usual recording on a canvas of its own size): the
  // visible span of each row is copied. Decoded frames are opaque.
  std::uint32_t span_begin = 0, span_end = 0;
  while (span_begin < frame.width && !xs.inside[span_begin]) ++span_begin;
  span_end = span_begin;
  // A row can be copied only at full opacity, with no blending between columns and with source
  // columns rising by exactly one. The last test matters for a mirrored layer, whose weights can
  // also be 0 while its source runs backwards.
  bool copyable = opacity256 == 256;
  while (span_end < frame.width && xs.inside[span_end]) {
    copyable = copyable && xs.weight[span_end] == 0 &&
               (span_end == span_begin || xs.first[span_end] == xs.first[span_end - 1] + 1);
    ++span_end;
  }
  for (std::uint32_t o = span_end; o < frame.width; ++o) copyable = copyable && !xs.inside[o];
  // The source and the taps are only read, and each task writes its own output rows, so the rows
  // need no locking. copyable and the span are settled before the loop starts.
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, frame.height), [&](const tbb::blocked_range<std::uint32_t>& rows) {
    for (std::uint32_t oy = rows.begin(); oy != rows.end(); ++oy) {
      if (!ys.inside[oy]) continue;
      if (copyable && ys.weight[oy] == 0 && span_end > span_begin) {
        std::memcpy(&frame.pixels[(std::size_t(oy) * frame.width + span_begin) * 4],
                    &src.pixels[(std::size_t(ys.first[oy]) * src.width + xs.first[span_begin]) * 4],
                    std::size_t(span_end - span_begin) * 4);
        continue;
      }
      const std::uint8_t* r0 = &src.pixels[std::size_t(ys.first[oy]) * src.width * 4];
      const std::uint8_t* r1 = &src.pixels[std::size_t(ys.second[oy]) * src.width * 4];
      const std::uint32_t wy = ys.weight[oy];
      std::uint8_t* out = &frame.pixels[std::size_t(oy) * frame.width * 4];
      for (std::uint32_t ox = 0; ox < frame.width; ++ox) {
        if (!xs.inside[ox]) continue;
        const std::uint32_t wx = xs.weight[ox], x0 = xs.first[ox] * 4, x1 = xs.second[ox] * 4;
        std::uint32_t sample[4];
        for (int i = 0; i < 4; ++i) {
          const std::uint32_t top = r0[x0 + i] * (256 - wx) + r0[x1 + i] * wx;
          const std::uint32_t bottom = r1[x0 + i] * (256 - wx) + r1[x1 + i] * wx;
          // The horizontal weights sum to 256 and so do the vertical ones, so the largest result
          // is 255 × 65536 = 16711680, well inside 32 bits.
          sample[i] = top * (256 - wy) + bottom * wy;
        }
        if (opacity256 == 256 && (sample[3] >> 16) == 255) {
          for (int i = 0; i < 3; ++i) out[ox * 4 + i] = static_cast<std::uint8_t>((sample[i] + 32768) >> 16);
          out[ox * 4 + 3] = 255;
        } else {
          blend_pixel(sample, opacity256, out + ox * 4);
        }
      }
    }
  });
}

// Bilinear lookup in floating point for layers with rotation or shear, on the same half-pixel
// convention as axis_taps: x 10.75 becomes 10.25, which is three parts pixel 10 and one part pixel
// 11. Positions beyond the edge read the edge pixel; the caller does the crop test.
void sample(const BgraFrame& src, double x, double y, float out[4]) {
  x = std::clamp(x - 0.5, 0.0, src.width - 1.0);
  y = std::clamp(y - 0.5, 0.0, src.height - 1.0);
  const auto x0 = static_cast<std::uint32_t>(x), y0 = static_cast<std::uint32_t>(y);
  const std::uint32_t x1 = std::min(x0 + 1, src.width - 1), y1 = std::min(y0 + 1, src.height - 1);
  const float fx = static_cast<float>(x - x0), fy = static_cast<float>(y - y0);
  const auto at = [&](std::uint32_t xx, std::uint32_t yy) { return &src.pixels[(std::size_t(yy) * src.width + xx) * 4]; };
  const std::uint8_t *p00 = at(x0, y0), *p10 = at(x1, y0), *p01 = at(x0, y1), *p11 = at(x1, y1);
  for (int i = 0; i < 4; ++i) {
    const float top = p00[i] + (p10[i] - p00[i]) * fx;
    const float bottom = p01[i] + (p11[i] - p01[i]) * fx;
    out[i] = top + (bottom - top) * fy;
  }
}

void draw_layer(const BgraFrame& src, const Placement& p, float opacity, BgraFrame& frame) {
  // The off-diagonal terms come out as exact zeros when the matrix has none, and a negative zero
  // compares equal too, so no tolerance is needed to choose the path with precomputed taps.
  if (p.inverse[1] == 0 && p.inverse[2] == 0) return draw_axis_aligned(src, p, opacity, frame);
  const double cx = (p.crop_x0 + p.crop_x1) / 2, cy = (p.crop_y0 + p.crop_y1) / 2;
  tbb::parallel_for(tbb::blocked_range<std::uint32_t>(0, frame.height), [&](const tbb::blocked_range<std::uint32_t>& rows) {
    for (std::uint32_t oy = rows.begin(); oy != rows.end(); ++oy) {
      for (std::uint32_t ox = 0; ox < frame.width; ++ox) {
        const double qx = ox + 0.5 - p.centre_x - p.shift_x, qy = oy + 0.5 - p.centre_y - p.shift_y;
        const double x = cx + p.inverse[0] * qx + p.inverse[1] * qy;
        const double y = cy + p.inverse[2] * qx + p.inverse[3] * qy;
        if (x < p.crop_x0 || x >= p.crop_x1 || y < p.crop_y0 || y >= p.crop_y1) continue;
        float s[4];
        sample(src, x, y, s);
        const float alpha = opacity * s[3] / 255.0f;
        std::uint8_t* d = &frame.pixels[(std::size_t(oy) * frame.width + ox) * 4];
        for (int i = 0; i < 3; ++i) d[i] = static_cast<std::uint8_t>(std::lround(d[i] + (s[i] - d[i]) * alpha));
        d[3] = 255;
      }
    }
  });
}

Error render_error(std::string message) { return make_error("D3D11_EXPORT_RENDER", std::move(message)); }

// The primary source's decoder: the authored source, or the preview's light
// copy of it, whose pictures keep their own size: the source filters' blur
// and blocks and a matte's feather are measured per 1080 lines of the
// picture they are given, and the card kernel scales its footprint to it.
const DecoderRole& primary_role(const CompositorExportPlan& segment) {
  return segment.primaryLight ? kLightOwnSizeDecoder : kPrimaryDecoder;
}

std::int64_t scene_time(std::uint64_t t) { return static_cast<std::int64_t>(std::min<std::uint64_t>(t, INT64_MAX)); }

// What lives with a segment while it is on screen: its decoder, the layer
// of its first frame and the backdrop prepared from it.
struct SegmentSlot {
  std::unique_ptr<VideoDecoder> decoder;
  std::vector<std::unique_ptr<VideoDecoder>> auxiliary;  // one per auxiliary source
  // Also serves as the sign that the slot is prepared: compose_segment and prepare_segment make
  // the pieces only while it is empty. Once set, it supplies the layer for frames that have no
  // live one.
  std::optional<StyledLayer> initial;
  std::optional<BgraFrame> gradient;
  std::optional<BgraFrame> image;          // the still background
  std::optional<BgraFrame> blurred_image;  // and its blurred form, made once
  std::optional<BgraFrame> cursor;  // the cursor raster, prepared at its first use
  BgraFrame filtered;               // the current frame after its source filters
  std::unique_ptr<VideoDecoder> matte;  // the person matte's mask video
  BgraFrame matted;
};

// The primary clip's layer of the scene at this time, or none while the
// segment holds its first picture or the clip is not on screen.
Result<std::optional<StyledLayer>> primary_layer(const CompositorExportPlan& segment, std::uint64_t scene_time_us,
                                                 bool held) {
  // The start is compared first, since the unsigned subtraction would wrap for an earlier time.
  // The range is half open: start 2000000 and duration 1000000 give a layer up to 2999999 and none
  // at 3000000.
  if (held || scene_time_us < segment.primaryStartUs ||
      scene_time_us - segment.primaryStartUs >= segment.primaryDurationUs)
    return std::optional<StyledLayer>();
  auto scene = evaluate_sequence_scene(segment.document, segment.sequenceId, scene_time(scene_time_us), "export");
  if (!scene.ok()) return render_error("evaluate D3D11 FrameScene: " + scene.error().message);
  const auto found = std::find_if(scene->layers.begin(), scene->layers.end(), [&](const StyledLayer& l) {
    return l.clipId == segment.primaryClipId && l.assetId == segment.primaryAssetId;
  });
  if (found == scene->layers.end()) return render_error("D3D11 FrameScene primary visual layer is missing");
  return std::optional<StyledLayer>(std::move(*found));
}

// The primary source's picture at the layer's source time, through its
// source filters and its person matte; the slot keeps what it points at.
Result<const BgraFrame*> primary_picture(const CompositorExportPlan& segment, SegmentSlot& slot, const StyledLayer& layer,
                                         std::uint64_t scene_time_us) {
  // A negative source time asks for the start of the source. prepare_segment clamps the same way,
  // so both ask for the same first picture.
  const std::uint64_t source_us = layer.sourceTimeUs < 0 ? 0 : static_cast<std::uint64_t>(layer.sourceTimeUs);
  report_worker_stage("decode scene_time_us=" + std::to_string(scene_time_us) +
                      " source_time_us=" + std::to_string(source_us));
  // The move is planned here only to report a coming seek; the result is not passed on, and
  // frame_at does the decoding. It has to be planned before frame_at, which may change the
  // decoder's position.
  const DecoderPosition at = slot.decoder->position();
  if (const DecodeMove move = plan_decode_move(std::int64_t(std::min<std::uint64_t>(source_us, INT64_MAX)),
                                               at.current_relative_100ns, at.base_100ns);
      move.seek)
    report_worker_stage("seek source_time_us=" + std::to_string(source_us) +
                        " absolute_time_100ns=" + std::to_string(move.absolute_100ns));
  VX_ASSIGN_OR_RETURN(const BgraFrame* picture, slot.decoder->frame_at(source_us));
  if (!segment.sourceFilters.empty() || segment.colorAdjustment) {
    // Filters run before the matte, so the matte cuts out a picture that is already adjusted. The
    // result is stored in the slot because the returned pointer must outlast this call.
    slot.filtered = apply_source_filters(*picture, segment.sourceFilters, segment.colorAdjustment);
    picture = &slot.filtered;
  }
  if (segment.personMatte) {
    const PersonMattePlan& matte = *segment.personMatte;
    VX_ASSIGN_OR_RETURN(const BgraFrame* mask, slot.matte->frame_at(source_us));
    // The feather is authored per 1080 lines of the source; a light
    // copy's picture of fewer lines is feathered over as many fewer.
    const double sigma = std::min(picture->width, picture->height) * matte.feather / 1080;
    // A feather of 6 stays 6 on a 1920 × 1080 picture and becomes 3 on a 960 × 540 one. The
    // shorter side is measured, so an upright picture gets the same value. choke is passed
    // unscaled.
    slot.matted = apply_person_matte(*picture, *mask, matte.invert, float(sigma), float(matte.choke));
    picture = &slot.matted;
  }
  return picture;
}

// Builds a frame in passes over one buffer. begin_frame comes first; after it the order of the
// calls is the stacking order, with composed_ recording whether anything lies beneath yet. Each
// segment has a slot with its decoders and prepared backdrops, made at first use or ahead of it by
// prepare_segment and dropped by release_segment. The plan and the segments are held by reference
// and pointer, so they must outlive the compositor.
class CpuCompositor final : public FrameCompositor {
 public:
  CpuCompositor(const CompositorExportPlan& plan, std::vector<const CompositorExportPlan*> segments, std::uint32_t width,
                std::uint32_t height)
      : plan_(plan),
        segments_(std::move(segments)),
        slots_(segments_.size()),
        overlays_(plan.imageOverlays.size()),
        width_(width),
        height_(height),
        scratch_{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)} {}

  // Only the flag is cleared. The old pixels stay until the first layer of the new frame replaces
  // them: fill writes every pixel, and draw_pass hands the kernel no previous picture.
  void begin_frame() override { composed_ = false; }

  // Draws one segment: the slot is made if needed, the layer and its picture are worked out, then
  // the cursor and the auxiliary pictures, and finally the card or the plain copy, with the webcam
  // over it. Errors before the drawing leave the frame untouched.
  Status compose_segment(std::size_t index, std::uint64_t scene_time_us, bool held, BgraFrame& frame) override {
    const CompositorExportPlan& segment = *segments_[index];
    SegmentSlot& slot = slots_[index];
    if (!slot.initial) {
      if (Status prepared = prepare_slot(index, scene_time_us, segment, slot); !prepared.ok()) {
        // prepare_slot sets initial before its later steps can fail, so without this reset a
        // failed slot would pass as prepared on the next call.
        slot = SegmentSlot{};  // nothing half-made stays behind
        return prepared;
      }
    }
    VX_ASSIGN_OR_RETURN(const std::optional<StyledLayer> layer, primary_layer(segment, scene_time_us, held));
    const BgraFrame* picture = nullptr;
    if (layer) {
      VX_ASSIGN_OR_RETURN(picture, primary_picture(segment, slot, *layer, scene_time_us));
    }
    // With no live layer, the one kept from the segment's first frame supplies the backdrop, while
    // picture stays null and is not drawn.
    const StyledLayer& in_use = layer ? *layer : *slot.initial;
    std::optional<ExactCursorOverlay> cursor;
    if (layer && layer->cursor && layer->cursor->showCursor) {
      if (!segment.cursorTelemetry) return render_error("D3D11 exact cursor telemetry disappeared before render");
      VX_ASSIGN_OR_RETURN(cursor, build_exact_cursor(segment.cursorTelemetry->telemetry, *layer, *layer->cursor,
                                                     segment.sourceWidth, segment.sourceHeight, width_, height_,
                                                     double(width_) / segment.canvasWidth,
                                                     double(height_) / segment.canvasHeight));
      if (cursor && cursor->rings.size() > kSceneClickRows)
        return render_error("D3D11 supports at most 32 simultaneous click rings");
      if (cursor && !slot.cursor) {
        report_worker_stage("prepare-cursor style=" + layer->cursor->style);
        VX_ASSIGN_OR_RETURN(CursorRaster raster, load_cursor_raster(layer->cursor->style, layer->cursor->scale));
        BgraFrame bgra{raster.width, raster.height, std::move(raster.rgba)};
        for (std::size_t i = 0; i < bgra.pixels.size(); i += 4) std::swap(bgra.pixels[i], bgra.pixels[i + 2]);
        slot.cursor = std::move(bgra);
      }
    }
    report_worker_stage("auxiliary-video scene_time_us=" + std::to_string(scene_time_us));
    std::optional<std::pair<std::size_t, const BgraFrame*>> webcam;
    // The pair points at a source and a decoded picture of one segment, so the value of an earlier
    // pass must not reach this one.
    video_background_.reset();
    for (std::size_t i = 0; i < segment.auxiliarySources.size(); ++i) {
      const AuxiliarySource& source = segment.auxiliarySources[i];
      const std::optional<std::uint64_t> source_us = auxiliary_source_time(source, scene_time_us);
      // No source time means the source is not on screen now. A webcam is simply left out, but a
      // background has to cover every frame, as check_auxiliary_sources demands.
      if (!source_us) {
        if (source.background) return render_error("D3D11 video background does not cover the requested frame");
        continue;
      }
      VX_ASSIGN_OR_RETURN(const BgraFrame* picture_of_source, slot.auxiliary[i]->frame_at(*source_us));
      if (source.background) video_background_ = std::make_pair(&source, picture_of_source);
      else webcam = std::make_pair(i, picture_of_source);
    }
    report_worker_stage("compose scene_time_us=" + std::to_string(scene_time_us));
    // A light copy's picture smaller than the authored source is always
    // filtered by the card kernel, which scales its footprint to it.
    const bool own_size = picture != nullptr && (picture->width != segment.sourceWidth ||
                                                 picture->height != segment.sourceHeight);
    // The plain path is kept for a picture that fills the output pixel for pixel, or for none at
    // all. own_size compares with the authored size and covers_output with the output, so a light
    // copy that happens to match the output still takes the kernel.
    if (cursor || segment.personMatte || layer_needs_card_kernel(segment, in_use) || own_size ||
        (picture != nullptr && !covers_output(in_use, *picture, width_, height_))) {
      VX_TRY(draw_card(segment, slot, in_use, picture, cursor ? &*cursor : nullptr, scene_time_us, frame));
    } else {
      // Filling again for a second segment would wipe the ones beneath it. The flag is set even
      // when no picture follows, so that overlays find a base.
      if (!composed_) fill(frame, segment.backgroundColor);
      composed_ = true;
      Placement p{};
      const float opacity = layer ? static_cast<float>(std::clamp(layer->opacity, 0.0, 1.0)) : 0.0f;
      if (picture != nullptr && opacity > 0 && place(*layer, *picture, width_, height_, segment, p))
        draw_layer(*picture, p, opacity, frame);
    }
    // Drawn last, so the webcam lies over the recording and its cursor. If several such sources
    // are on screen, the last one in the list is drawn.
    if (webcam) VX_TRY(draw_webcam(segment, segment.auxiliarySources[webcam->first], *webcam->second, scene_time_us, frame));
    return {};
  }

  Status compose_image_overlay(std::size_t index, std::uint64_t scene_time_us, BgraFrame& frame) override {
    const ImageOverlay& overlay = plan_.imageOverlays[index];
    // A segment has to be composed first in this frame, as an overlay does not supply the
    // backdrop. This also guarantees that segments_.front() below exists.
    if (!composed_) return render_error("D3D11 image overlay has no composed layer beneath it");
    if (!overlays_[index]) {
      report_worker_stage("prepare-image-overlay clip=" + overlay.clipId);
      VX_ASSIGN_OR_RETURN(overlays_[index], load_still_image(overlay.image, true));
    }
    const BgraFrame& image = *overlays_[index];
    if (image.width != overlay.image.width || image.height != overlay.image.height)
      return render_error("D3D11 image overlay ownership changed before render");
    if (!plan_.overlayDocument) return render_error("D3D11 image FrameScene document is missing");
    // The overlay is looked up in the plan's overlayDocument, while the segments are evaluated
    // from their own documents, so the canvas found here has to be compared with the plan's.
    auto scene = evaluate_sequence_scene(*plan_.overlayDocument, plan_.sequenceId, scene_time(scene_time_us), "export");
    if (!scene.ok()) return render_error("evaluate D3D11 image FrameScene: " + scene.error().message);
    if (scene->width != plan_.canvasWidth || scene->height != plan_.canvasHeight)
      return render_error("D3D11 image FrameScene output raster changed");
    const auto layer = std::find_if(scene->layers.begin(), scene->layers.end(),
                                    [&](const StyledLayer& l) { return l.clipId == overlay.clipId; });
    if (layer == scene->layers.end()) return render_error("D3D11 image overlay disappeared during export");
    // Only a plain styled picture is drawn here; a transition colour, a webcam, a cursor or a
    // backdrop of its own gives an error. This is tested on each frame, as the evaluated layer may
    // change over time.
    if (layer->transitionColor || layer->webcam || layer->cursor ||
        (layer->background && layer->background->enabled && layer->background->backgroundType != "sequence"))
      return render_error("D3D11 image overlay left the exact FrameScene subset");
    if (layer->opacity <= 0) return {};
    VX_ASSIGN_OR_RETURN(SceneConstants scene_constants,
                        build_layer_constants(*segments_.front(), *layer, image.width, image.height, width_, height_,
                                              scene_time_us, true));
    scene_constants.layerPolicy.y = 1;
    return draw_pass(scene_constants, texture_of(image), nullptr, frame);
  }

  Status draw_captions(std::uint64_t scene_time_us, BgraFrame& frame) override {
    if (plan_.captionRasters.empty()) return {};
    const double render_scale =
        std::min(double(width_) / plan_.canvasWidth, double(height_) / plan_.canvasHeight);
    // The smaller of the two ratios keeps captions inside the output when the shapes differ; a
    // 1920 × 1080 canvas at 1280 × 720 gives about 0.667 on both axes.
    return captions_.draw(plan_.captionRasters, scene_time_us, render_scale, frame);
  }

  ~CpuCompositor() override {
    for (std::size_t i = 0; i < slots_.size(); ++i) release_segment(i);
  }

  // The decoder left at the picture the segment's first frame shows; a
  // later one reads on from there.
  Status prepare_segment(std::size_t index) override {
    SegmentSlot& slot = slots_[index];
    if (slot.initial) return {};
    Status prepared = prepare_slot(index, segments_[index]->primaryStartUs, *segments_[index], slot);
    // Reading one frame now does the first decode ahead of time; the picture itself is not used
    // here. A failure clears the slot like any other, so a later call starts afresh.
    if (prepared.ok() && slot.decoder)
      if (auto at = slot.decoder->frame_at(std::uint64_t(std::max<std::int64_t>(slot.initial->sourceTimeUs, 0))); !at.ok())
        prepared = std::move(at).error();
    if (!prepared.ok()) slot = SegmentSlot{};  // nothing half-made stays behind
    return prepared;
  }

  void release_segment(std::size_t index) override {
    SegmentSlot& slot = slots_[index];
    if (slot.decoder)
      report_worker_stage("decoder-summary decoded_frames=" + std::to_string(slot.decoder->decoded_frames()));
    for (const auto& decoder : slot.auxiliary)
      if (decoder)
        report_worker_stage("auxiliary-decoder-summary decoded_frames=" + std::to_string(decoder->decoded_frames()));
    slot = SegmentSlot{};
  }

 private:
  Status draw_webcam(const CompositorExportPlan& segment, const AuxiliarySource& source, const BgraFrame& picture,
                     std::uint64_t t, BgraFrame& frame) {
    // Held to the last microsecond of the sequence: with a duration of 10000000, time 10000000 is
    // evaluated as 9999999. The max with 1 keeps an empty sequence from wrapping to a huge time.
    const std::uint64_t at = std::min(t, std::max<std::uint64_t>(segment.sequenceDurationUs, 1) - 1);
    auto scene = evaluate_sequence_scene(segment.document, segment.sequenceId, scene_time(at), "export");
    if (!scene.ok()) return render_error("evaluate D3D11 webcam FrameScene: " + scene.error().message);
    const auto layer = std::find_if(scene->layers.begin(), scene->layers.end(), [&](const StyledLayer& l) {
      return l.clipId == source.clipId && l.assetId == source.assetId;
    });
    if (layer == scene->layers.end()) return render_error("D3D11 webcam layer disappeared during export");
    if (Status plain = check_webcam_layer(*layer); !plain.ok()) return render_error(plain.error().message);
    VX_ASSIGN_OR_RETURN(SceneConstants c, build_layer_constants(segment, *layer, source.width, source.height, width_,
                                                                height_, t, false));
    return draw_pass(c, texture_of(picture), nullptr, frame);
  }

  // A segment's pieces are made when it first takes part in a frame, its
  // decoder among them, so the first frame it shows costs no opening.
  Status prepare_slot(std::size_t index, std::uint64_t scene_time_us, const CompositorExportPlan& segment,
                      SegmentSlot& slot) {
    report_worker_stage("prepare-layer index=" + std::to_string(index) + " scene_time_us=" +
                        std::to_string(scene_time_us) + " source=" + segment.primarySourcePath);
    // Evaluated at the clip's start whatever scene_time_us is, so the kept layer and the backdrops
    // made from it are the same when the segment is first reached in its middle.
    auto scene =
        evaluate_sequence_scene(segment.document, segment.sequenceId, scene_time(segment.primaryStartUs), "export");
    if (!scene.ok()) return render_error("evaluate D3D11 FrameScene: " + scene.error().message);
    const auto found = std::find_if(scene->layers.begin(), scene->layers.end(), [&](const StyledLayer& l) {
      return l.clipId == segment.primaryClipId && l.assetId == segment.primaryAssetId;
    });
    if (found == scene->layers.end()) return render_error("D3D11 FrameScene primary visual layer disappeared");
    slot.initial = std::move(*found);
    const StyledLayer& initial = *slot.initial;
    const double delivery = std::min(double(width_) / segment.canvasWidth, double(height_) / segment.canvasHeight);
    if (segment.staticImageBackground) {
      const StaticImageSource& source = *segment.staticImageBackground;
      VX_ASSIGN_OR_RETURN(slot.image, load_still_image(source, false));
      if (slot.image->width != source.width || slot.image->height != source.height)
        return render_error("D3D11 static image ownership changed before render");
      // The blur scales with the output so that it looks alike at each size: blur 10 gives a sigma
      // of 30 at full size and 15 at half. It is made once, since a still image does not change
      // during the segment.
      if (source.blur > 1e-9)
        slot.blurred_image = blur_static_background(texture_of(*slot.image),
                                                    cover_crop(source.width, source.height, width_, height_), width_,
                                                    height_, static_cast<float>(source.blur * 3 * delivery), false);
    }
    if (initial.background && initial.background->enabled && initial.background->backgroundType == "gradient") {
      VX_ASSIGN_OR_RETURN(SceneConstants c, build_layer_constants(segment, initial, segment.sourceWidth,
                                                                  segment.sourceHeight, width_, height_,
                                                                  segment.primaryStartUs, false));
      const double sigma = initial.background->backgroundBlur * 3 * delivery;
      VX_ASSIGN_OR_RETURN(slot.gradient, render_gradient_background(c, static_cast<float>(sigma)));
    }
    VX_ASSIGN_OR_RETURN(slot.decoder, VideoDecoder::open(segment.primarySourcePath, segment.sourceCodec.has_value(),
                                                          segment.sourceWidth, segment.sourceHeight,
                                                          primary_role(segment)));
    report_worker_stage("prepare-decoder source=" + segment.primarySourcePath +
                        " source_start_us=" + std::to_string(initial.sourceTimeUs));
    for (const AuxiliarySource& source : segment.auxiliarySources) {
      // Pushed in source order, which keeps each decoder at its source's index; compose_segment
      // uses one index for both lists.
      VX_ASSIGN_OR_RETURN(auto decoder, VideoDecoder::open(source.path, false, source.width, source.height,
                                                           kAuxiliaryDecoder));
      slot.auxiliary.push_back(std::move(decoder));
    }
    if (segment.personMatte) {
      const PersonMattePlan& matte = *segment.personMatte;
      VX_ASSIGN_OR_RETURN(slot.matte, VideoDecoder::open(matte.path, false, matte.width, matte.height, kMaskDecoder));
    }
    return {};
  }

  Result<BgraFrame> render_gradient_background(const SceneConstants& c, float sigma) const {
    // Both end colours must have w exactly 1, composition.y must be finite and sigma has to lie in
    // 0 to 32. The limit applies to sigma after scaling, not to the authored blur.
    if (!std::isfinite(c.composition.y) || !std::isfinite(sigma) || sigma < 0 || sigma > 32 || c.background.w != 1.0f ||
        c.backgroundEnd.w != 1.0f)
      return render_error("D3D11 gradient background parameters are unsupported");
    // A fresh default scene takes over only the two end colours and composition.y, so nothing of
    // the layer's own card gets into the backdrop, which draw_card later puts behind it.
    SceneConstants g = default_scene(float(width_), float(height_));
    g.background = c.background;
    g.backgroundEnd = c.backgroundEnd;
    g.composition = {0, c.composition.y, 1, 0};
    BgraFrame out{width_, height_, std::vector<std::uint8_t>(std::size_t(width_) * height_ * 4)};
    draw_gradient_pass(g, out);
    if (sigma > 0) return blur_static_background(texture_of(out), {0, 0, 1, 1}, width_, height_, sigma, true);
    return out;
  }

  Status draw_card(const CompositorExportPlan& segment, const SegmentSlot& slot, const StyledLayer& layer,
                   const BgraFrame* picture, const ExactCursorOverlay* cursor, std::uint64_t t, BgraFrame& frame) {
    // Built from the authored source size even when picture is a light copy; the authored size set
    // on the source texture below lets the kernel relate the two.
    VX_ASSIGN_OR_RETURN(SceneConstants c, build_layer_constants(segment, layer, segment.sourceWidth,
                                                                segment.sourceHeight, width_, height_, t, false));
    if (segment.sourceCodec || segment.hasPersonMatte) c.layerPolicy.x = 1;
    if (picture == nullptr) {
      // Without a picture, the values that belong to it, its shadows among them, are switched off
      // and a single black pixel serves as the source, leaving the backdrop.
      c.composition.w = -1;
      c.shadowNear.w = c.shadowFar.w = 0;
      c.renderPolicy.x = c.renderPolicy.y = 0;
    }
    // Points at the local below once a backdrop is chosen, and stays null when none of the three
    // kinds applies. The local has to live until draw_pass returns.
    const SceneTexture* background = nullptr;
    SceneTexture gradient;  // the prepared gradient or the still background
    if (layer.background && layer.background->enabled && layer.background->backgroundType == "gradient") {
      if (!slot.gradient) return render_error("D3D11 prepared gradient disappeared before render");
      gradient = texture_of(*slot.gradient);
      background = &gradient;
      c.composition.x = 1;
      c.backgroundUv = {0, 0, 1, 1};
    } else if (layer.background && layer.background->enabled && layer.background->backgroundType == "image") {
      if (!slot.image) return render_error("D3D11 exact image background disappeared before render");
      // The blurred form already covers the frame; the image itself is
      // sampled through its cover crop.
      gradient = texture_of(slot.blurred_image ? *slot.blurred_image : *slot.image);
      c.backgroundUv = slot.blurred_image ? Float4{0, 0, 1, 1}
                                          : cover_crop(slot.image->width, slot.image->height, width_, height_);
      background = &gradient;
      c.composition.x = 1;
    } else if (layer.background && layer.background->enabled && layer.background->backgroundType == "video") {
      if (!video_background_) return render_error("D3D11 exact video background disappeared before render");
      const auto& [source, frame_of_source] = *video_background_;
      const Float4 crop = cover_crop(source->width, source->height, width_, height_);
      if (layer.background->backgroundBlur > 1e-9) {
        // The only blur drawn anew on every frame.
        const double delivery = std::min(double(width_) / segment.canvasWidth, double(height_) / segment.canvasHeight);
        // Held in a member because the texture refers to pixels it does not own, and a buffer
        // local to this block would be gone when draw_pass reads them.
        blurred_video_ = blur_static_background(texture_of(*frame_of_source), crop, width_, height_,
                                                static_cast<float>(layer.background->backgroundBlur * 3 * delivery),
                                                false);
        gradient = texture_of(blurred_video_);
        c.backgroundUv = {0, 0, 1, 1};
      } else {
        gradient = texture_of(*frame_of_source);
        c.backgroundUv = crop;
      }
      background = &gradient;
      c.composition.x = 1;
    }
    static const std::uint8_t black[4] = {0, 0, 0, 255};
    SceneTexture source = picture ? texture_of(*picture) : SceneTexture{1, 1, black};
    if (picture != nullptr) {
      source.authored_width = segment.sourceWidth;
      source.authored_height = segment.sourceHeight;
    }
    SceneTexture raster;
    if (cursor != nullptr) {
      if (!slot.cursor) return render_error("D3D11 exact cursor raster is unavailable");
      raster = texture_of(*slot.cursor);
      apply_exact_cursor(*cursor, float(raster.width), c);
    }
    return draw_pass(c, source, background, frame, cursor != nullptr ? &raster : nullptr);
  }

  // One layer over what is composed so far (or over its own backdrop when
  // it is the frame's first).
  Status draw_pass(SceneConstants c, const SceneTexture& source, const SceneTexture* background, BgraFrame& frame,
                   const SceneTexture* cursor = nullptr) {
    // previous refers to the frame's own pixels, so the kernel reads them while writing to
    // scratch_, then the swap makes the result the frame without copying. Drawing straight into
    // the frame would let later reads meet pixels already changed. The frame must have the size
    // given at construction, as scratch_ does, or the swap would give it a buffer of another size.
    const SceneTexture previous = texture_of(frame);
    if (composed_) c.renderPolicy.z = 1;
    draw_layer_pass(c, source, background, cursor, composed_ ? &previous : nullptr, scratch_);
    std::swap(frame.pixels, scratch_.pixels);
    composed_ = true;
    return {};
  }

  const CompositorExportPlan& plan_;
  std::vector<const CompositorExportPlan*> segments_;
  std::vector<SegmentSlot> slots_;
  std::vector<std::optional<BgraFrame>> overlays_;
  std::uint32_t width_, height_;
  BgraFrame scratch_;
  bool composed_ = false;
  CaptionLayers captions_;
  // This pass's background-video frame and its source, and its blurred form.
  std::optional<std::pair<const AuxiliarySource*, const BgraFrame*>> video_background_;
  BgraFrame blurred_video_;
};

}  // namespace

// The segments vector is taken over, but the plans it points at and plan itself stay the caller's
// and must live as long as the compositor. No decoder is opened here: that comes with the first
// prepare or compose, so a source that cannot be opened shows up there.
Result<std::unique_ptr<FrameCompositor>> create_cpu_compositor(const CompositorExportPlan& plan,
                                                               std::vector<const CompositorExportPlan*> segments,
                                                               std::uint32_t width, std::uint32_t height) {
  return std::unique_ptr<FrameCompositor>(std::make_unique<CpuCompositor>(plan, std::move(segments), width, height));
}

}  // namespace vexlo::nle::export_render
