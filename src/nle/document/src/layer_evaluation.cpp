// One active clip of a visual track as a layer: effects at the clip-local
// time, placement (transform or webcam), crop carried into the captured
// content, zoom, end motion, opacity and colour fades.
#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/keyframes.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

// Both bounds apply to the absolute value of a scale, so 0 becomes 0.01 and -2 becomes 2.
constexpr double kMinScale = 0.01;
constexpr double kMaxScale = 32;
constexpr double kMaxCropSide = 0.95;
// Opposite sides may each reach 0.95, so their sum is limited as well; otherwise 0.95 + 0.95 would
// leave nothing visible.
constexpr double kMaxCropPair = 0.99;
// 2^-52, the double epsilon. It is the floor for the visible fraction of an axis, so a crop that
// covers everything still gives a positive width to work with.
constexpr double kSmallestVisible = 2.220446049250313e-16;
constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr const char* kDefaultTransitionColor = "#000000";

// Returns the first match in effect order, or null. The pointer refers into the vector, so it
// holds only while the vector is neither changed nor destroyed.
const EvaluatedEffect* first_of_kind(const std::vector<EvaluatedEffect>& effects, std::string_view kind) {
  for (const EvaluatedEffect& effect : effects) {
    if (effect.kind == kind) return &effect;
  }
  return nullptr;
}

// Progress through a transition that lasts durationUs (1 µs at least).
double transition_progress(std::int64_t elapsed, std::int64_t duration_us) {
  // 250000 of 1000000 µs gives 0.25. A zero duration counts as 1 µs, which avoids dividing by zero
  // and turns the transition into a step: 0 at elapsed 0, 1 from 1 µs on.
  return std::clamp(static_cast<double>(elapsed) / static_cast<double>(std::max<std::int64_t>(duration_us, 1)), 0.0, 1.0);
}

// The magnification on top of 1, so 0 means no zoom. Scale 2 at strength 0.5 gives (2 - 1) * 0.5 =
// 0.5, and evaluate_layer then zooms by 1.5. A missing scale, or one below 1, counts as 1.
double zoom_amount(const ParameterMap* q) {
  if (q == nullptr) return 0;
  const std::optional<double> scale = finite_parameter(*q, "scale");
  const double s = scale ? std::max(*scale, 1.0) - 1 : 0;
  const double k = number_parameter(*q, effect_parameter("zoom", "zoomStrength"));
  return s * k;
}

// Each side is clamped first, then an opposing pair that sums to 0.99 or more is shrunk in
// proportion. Left 0.9 and right 0.3 sum to 1.2, the factor is 0.825, and they become 0.7425 and
// 0.2475, which keeps 1% visible.
void normalise_crop(Crop& crop) {
  for (double* side : {&crop.top, &crop.right, &crop.bottom, &crop.left}) *side = std::clamp(*side, 0.0, kMaxCropSide);
  if (crop.left + crop.right >= kMaxCropPair) {
    const double factor = kMaxCropPair / (crop.left + crop.right);
    crop.left *= factor;
    crop.right *= factor;
  }
  if (crop.top + crop.bottom >= kMaxCropPair) {
    const double factor = kMaxCropPair / (crop.top + crop.bottom);
    crop.top *= factor;
    crop.bottom *= factor;
  }
}

// The asset's own link wins; otherwise the first effect with a string id supplies it. This reads
// clip.effects, not the evaluated list, so an effect's kind and enabled flag play no part.
std::optional<std::string> telemetry_id(const Asset* asset, const Clip& clip) {
  if (asset != nullptr && asset->captureTelemetryAssetId) return asset->captureTelemetryAssetId;
  for (const Effect& effect : clip.effects) {
    const json::Value* id = find_parameter(effect.parameters, "telemetryAssetId");
    if (id != nullptr && id->is_string()) return id->get<std::string>();
  }
  return std::nullopt;
}

// Per axis of a webcam overlay: centred when it does not fit between the margins.
double webcam_position(double frame, double size, double margin, double factor) {
  // Positions are offsets of the overlay's centre from the frame's centre. With frame 1920, size
  // 384 and margin 40, lo is -728 and hi is 728; factor 0 touches one margin, 0.5 gives 0 and 1
  // touches the other.
  const double lo = margin - frame / 2 + size / 2;
  const double hi = frame / 2 - margin - size / 2;
  if (hi < lo) return 0;
  return lo + (hi - lo) * factor;
}

void place_webcam(const ParameterMap& w, const Sequence& sequence, double webcam_zoom, Transform& transform) {
  const double size_percent = number_parameter(w, effect_parameter("webcam", "size"));
  const double aspect = number_parameter(w, effect_parameter("webcam", "aspectRatio"));
  const double margin = number_parameter(w, effect_parameter("webcam", "margin"));
  const std::string position = string_parameter(w, effect_parameter("webcam", "position"));
  // "bottom-left" gives fx 0 and fy 1. Horizontal words match anywhere in the string, vertical
  // ones only at its start, and an axis without a match is centred at 0.5.
  double fx = position.find("left") != std::string::npos ? 0 : position.find("right") != std::string::npos ? 1 : 0.5;
  double fy = position.starts_with("top") ? 0 : position.starts_with("bottom") ? 1 : 0.5;
  if (bool_parameter(w, effect_parameter("webcam", "customPosition"))) {
    fx = number_parameter(w, effect_parameter("webcam", "customX"));
    fy = number_parameter(w, effect_parameter("webcam", "customY"));
  }
  // The size after webcam_zoom goes into the margin calculation, so an overlay at an edge keeps
  // its distance from that edge as it shrinks. At 20 percent of 1920 and webcam_zoom 2 the width
  // is 192 instead of 384.
  const double width = size_percent / 100 * sequence.width / webcam_zoom;
  const double height = width / aspect;
  transform.positionX = webcam_position(sequence.width, width, margin, fx);
  transform.positionY = webcam_position(sequence.height, height, margin, fy);
  transform.scaleX /= webcam_zoom;
  transform.scaleY /= webcam_zoom;
}

// Offset of a zoomed clip inside a side-by-side composition, on one axis.
double composition_zoom_offset(double lo, double hi, double zoom, double centre, double size) {
  // The zoom shows v / zoom of the visible span v, and range is how far that window's centre may
  // move before it leaves the span. With no crop, zoom 2 and centre 0.9, the centre is held at
  // 0.75 and the offset is (0.5 - 0.75) * size, a quarter of the size to the left. At zoom 1 the
  // range is 0, and so is the offset.
  const double v = std::max(1 - lo - hi, kSmallestVisible);
  const double half = v / 2;
  const double range = std::max(half - v / (2 * zoom), 0.0);
  const double c0 = lo + half;
  const double cc = std::clamp(centre, c0 - range, c0 + range);
  return (c0 - cc) * (size == 0 ? 1 : size);
}

// The amount falls from 1 to 0 after the clip starts and rises back to 1 at its end. With a 500000
// µs transitionIn, local 125000 gives 1 - 0.25 = 0.75. If both fades are present the larger amount
// counts, and a colour set on transitionOut takes precedence.
std::optional<TransitionColor> transition_color(const Clip& clip, std::int64_t local) {
  std::string color = kDefaultTransitionColor;
  double amount = 0;
  if (clip.transitionIn && clip.transitionIn->kind == "fade-color") {
    amount = 1 - transition_progress(local, clip.transitionIn->durationUs);
    if (clip.transitionIn->color) color = *clip.transitionIn->color;
  }
  if (clip.transitionOut && clip.transitionOut->kind == "fade-color") {
    const double out = 1 - transition_progress(saturating_sub(clip.durationUs, local), clip.transitionOut->durationUs);
    amount = std::max(amount, out);
    if (clip.transitionOut->color) color = *clip.transitionOut->color;
  }
  if (!(amount > 0)) return std::nullopt;
  if (!is_hex_color(color)) color = kDefaultTransitionColor;
  return TransitionColor{std::move(color), amount};
}

}  // namespace

// Keeps the clip's effect order, which first_of_kind depends on, and drops disabled effects, so
// later steps need no enabled check.
std::vector<EvaluatedEffect> evaluate_clip_effects(const Clip& clip, std::int64_t local) {
  std::vector<EvaluatedEffect> out;
  for (const Effect& effect : clip.effects) {
    if (!effect.enabled) continue;
    out.push_back(EvaluatedEffect{effect.id, effect.kind, evaluate_effect_parameters(effect, local)});
  }
  return out;
}

// Only the transition kind that belongs to the medium counts; other transitions leave the factor
// at 1. Where both ends overlap the lower one wins: in a 1 s clip with 800 ms at each end, local
// 600 ms gives min(0.75, 0.5) = 0.5.
double transition_fade_factor(const Clip& clip, std::int64_t local, std::string_view kind) {
  const std::string_view counted = kind == "audio" ? "audio-crossfade" : "cross-dissolve";
  double f = 1;
  if (clip.transitionIn && clip.transitionIn->kind == counted) f = transition_progress(local, clip.transitionIn->durationUs);
  if (clip.transitionOut && clip.transitionOut->kind == counted) {
    f = std::min(f, transition_progress(saturating_sub(clip.durationUs, local), clip.transitionOut->durationUs));
  }
  return f;
}

// The result is in fractions of the media size, and every case without a usable rectangle falls
// back to the whole frame, which leaves a crop as it was.
CaptureContentRect capture_content_rect(const TelemetryData& telemetry, std::int64_t source_time_us,
                                        double media_width, double media_height) {
  const CaptureContentRect full{0, 0, 1, 1};
  if (!(media_width > 0 && media_height > 0)) return full;
  // Segment rectangles are in canvas pixels, so they are not applied to media of another size.
  // Telemetry without a canvas size skips this comparison.
  if (telemetry.captureCanvas && (telemetry.captureCanvas->width != media_width ||
                                  telemetry.captureCanvas->height != media_height)) {
    return full;
  }
  // Segments are sorted by start when read, so the last one that has begun
  // is found by bisection (a recording may hold thousands).
  const double time = static_cast<double>(source_time_us);
  const auto& segments = telemetry.captureSegments;
  const auto begun_end = std::partition_point(segments.begin(), segments.end(), [time](const TelemetryCaptureSegment& s) {
    return s.startMs * 1000 <= time;
  });
  // With starts at 0, 1000 and 2500 ms, a time of 1500000 µs selects the segment at 1000. A time
  // before the first start has no candidate. If the chosen segment lacks an output side the full
  // frame is used; earlier segments are not tried.
  const TelemetryCaptureSegment* candidate = begun_end == segments.begin() ? nullptr : &*(begun_end - 1);
  if (candidate == nullptr || !candidate->outputLeft || !candidate->outputTop || !candidate->outputWidth ||
      !candidate->outputHeight) {
    return full;
  }
  const double left = *candidate->outputLeft;
  const double top = *candidate->outputTop;
  const double width = *candidate->outputWidth;
  const double height = *candidate->outputHeight;
  if (width <= 0 || height <= 0 || left + width > media_width || top + height > media_height) return full;
  // Output left 240, top 0, 1440 by 1080 in 1920 by 1080 media gives {0.125, 0, 0.75, 1}.
  return CaptureContentRect{left / media_width, top / media_height, width / media_width, height / media_height};
}

// Narrows the crop to the part that stays in view under the zoom. Without a crop, at scale 2 and
// strength 1, each half window is 0.25; a centerX of 0.9 is held at 0.75, so left becomes 0.5 and
// right 0.
Crop zoom_crop_window(const Crop& crop, const ParameterMap* q) {
  const double a = zoom_amount(q);
  // Also covers a null q, for which zoom_amount returns 0, so the dereferences of q below depend
  // on this return. Comparing a + 1 treats amounts too small to change 1 as no zoom.
  if (a + 1 == 1) return crop;
  auto axis = [a](double lo, double hi, double c, double& centre, double& half_window) {
    const double v = std::max(1 - lo - hi, kSmallestVisible);
    half_window = v / (2 * (a + 1));
    const double c0 = lo + v / 2;
    const double range = std::max(v / 2 - half_window, 0.0);
    centre = std::clamp(c, c0 - range, c0 + range);
  };
  double cx = 0, ex = 0, cy = 0, ey = 0;
  constexpr double kCentreX = effect_parameter("zoom", "centerX").number;
  constexpr double kCentreY = effect_parameter("zoom", "centerY").number;
  axis(crop.left, crop.right, finite_parameter(*q, "centerX").value_or(kCentreX), cx, ex);
  axis(crop.top, crop.bottom, finite_parameter(*q, "centerY").value_or(kCentreY), cy, ey);
  return Crop{cy - ey, 1 - cx - ex, 1 - cy - ey, cx - ex};
}

namespace {

// A transform or webcam effect's own placement, crop and opacity stand for
// the clip's where it sets them.
void take_source_parameters(const ParameterMap& p, Transform& transform, Crop& crop, double& opacity) {
  // A parameter that is not given keeps the clip's value. The names and specs are those of the
  // transform effect even when p belongs to a webcam effect.
  auto take = [&p](const ParameterSpec& spec, double& field) { field = given_number(p, spec).value_or(field); };
  take(effect_parameter("transform", "positionX"), transform.positionX);
  take(effect_parameter("transform", "positionY"), transform.positionY);
  take(effect_parameter("transform", "scaleX"), transform.scaleX);
  take(effect_parameter("transform", "scaleY"), transform.scaleY);
  take(effect_parameter("transform", "rotation"), transform.rotation);
  take(effect_parameter("transform", "cropTop"), crop.top);
  take(effect_parameter("transform", "cropRight"), crop.right);
  take(effect_parameter("transform", "cropBottom"), crop.bottom);
  take(effect_parameter("transform", "cropLeft"), crop.left);
  take(effect_parameter("transform", "opacity"), opacity);
}

// A recording's crop is of the content it captured at that time, not of
// the whole canvas around it.
void crop_to_captured_content(const Document& document, const Asset* asset, const Clip& clip,
                              std::int64_t source_time_us, double media_width, double media_height, Crop& crop) {
  const std::optional<std::string> id = telemetry_id(asset, clip);
  if (!id) return;
  const auto entry = document.captureTelemetry.find(*id);
  if (entry == document.captureTelemetry.end()) return;
  const CaptureContentRect r = capture_content_rect(entry->second, source_time_us, media_width, media_height);
  const Crop inner = crop;
  // With content from 0.125 to 0.875 of the canvas, an inner left crop of 0.2 becomes 0.125 + 0.2
  // * 0.75 = 0.275, and an inner right crop of 0 becomes 0.125.
  crop.left = r.left + inner.left * r.width;
  crop.top = r.top + inner.top * r.height;
  crop.right = 1 - (r.left + (1 - inner.right) * r.width);
  crop.bottom = 1 - (r.top + (1 - inner.bottom) * r.height);
}

// Row-major 3x3: a point is moved by (dx, dy), scaled, rotated and then moved to the position. The
// offset is therefore in unscaled units: with zoom 2, scale 0.5 and no rotation, dx -480 moves the
// layer by -480.
std::array<double, 9> layer_matrix(const Transform& transform, double zoom, double dx, double dy) {
  const double theta = transform.rotation * kDegreesToRadians;
  const double a = std::cos(theta) * zoom * transform.scaleX;
  const double c = -std::sin(theta) * zoom * transform.scaleY;
  const double b = std::sin(theta) * zoom * transform.scaleX;
  const double d = std::cos(theta) * zoom * transform.scaleY;
  std::array<double, 9> matrix = {a, c, a * dx + c * dy + transform.positionX, b, d, b * dx + d * dy + transform.positionY,
                                  0, 0, 1};
  // -sin 0 is -0.0; an unrotated layer reads 0.0 like every other zero.
  for (double& m : matrix) m += 0.0;
  return matrix;
}

}  // namespace

// The steps build on one another: effect values override the clip's, then limits, webcam
// placement, end motion and zoom follow. local drives effects and fades, while t goes only to the
// end motion.
EvaluatedLayer evaluate_layer(const Document& document, const Sequence& sequence, std::string_view sequence_id,
                              const Track& track, const Clip& clip, std::int64_t t, std::int64_t local,
                              std::int64_t source_time_us, double webcam_zoom) {
  EvaluatedLayer layer;
  layer.effects = evaluate_clip_effects(clip, local);

  const EvaluatedEffect* zoom_effect = first_of_kind(layer.effects, "zoom");
  // A zoom effect without parameters counts as no zoom. This pointer and the ones below refer into
  // layer.effects, which must not change from here on.
  const ParameterMap* q = zoom_effect != nullptr && !zoom_effect->parameters.empty() ? &zoom_effect->parameters : nullptr;
  const EvaluatedEffect* webcam = first_of_kind(layer.effects, "webcam");
  const EvaluatedEffect* source = first_of_kind(layer.effects, "transform");
  if (source == nullptr) source = webcam;

  Transform transform = clip.transform;
  Crop crop = clip.crop;
  double opacity = clip.opacity;
  if (source != nullptr) take_source_parameters(source->parameters, transform, crop, opacity);
  // A negative scale does not mirror.
  transform.scaleX = std::clamp(std::abs(transform.scaleX), kMinScale, kMaxScale);
  transform.scaleY = std::clamp(std::abs(transform.scaleY), kMinScale, kMaxScale);

  const Asset* asset = nullptr;
  if (const auto it = document.assets.find(clip.assetId); it != document.assets.end()) asset = &it->second;
  const double media_width = asset != nullptr && asset->width ? *asset->width : sequence.width;
  const double media_height = asset != nullptr && asset->height ? *asset->height : sequence.height;

  // The limits hold for the crop within the captured content, so they come before the mapping to
  // the canvas. Afterwards a side may exceed them, because the canvas around the content is cut
  // off too.
  normalise_crop(crop);
  crop_to_captured_content(document, asset, clip, source_time_us, media_width, media_height, crop);

  if (webcam != nullptr && find_parameter(webcam->parameters, "size") != nullptr &&
      bool_parameter(webcam->parameters, effect_parameter("webcam", "reactsToZoom"))) {
    place_webcam(webcam->parameters, sequence, webcam_zoom, transform);
  }

  transform = apply_side_by_side_end_motion(document, sequence_id, clip, t, transform, crop);

  opacity = std::clamp(opacity, 0.0, 1.0);
  // A hidden webcam still yields a layer, with opacity 0.
  if (webcam != nullptr && !bool_parameter(webcam->parameters, effect_parameter("webcam", "show"))) opacity = 0;

  const double zoom = 1 + zoom_amount(q);
  constexpr const ParameterSpec& kCentreX = effect_parameter("zoom", "centerX");
  constexpr const ParameterSpec& kCentreY = effect_parameter("zoom", "centerY");
  const double cx = q != nullptr ? number_parameter(*q, kCentreX) : kCentreX.number;
  const double cy = q != nullptr ? number_parameter(*q, kCentreY) : kCentreY.number;
  double dx = 0;
  double dy = 0;
  // Both branches scale by zoom in the matrix. In a side-by-side composition the crop stays as it
  // is and the content is shifted behind it; elsewhere the crop shrinks to 1/zoom of its span, so
  // scaling it by zoom restores its former size.
  if (in_side_by_side_composition(sequence, clip)) {
    dx = composition_zoom_offset(crop.left, crop.right, zoom, cx, media_width);
    dy = composition_zoom_offset(crop.top, crop.bottom, zoom, cy, media_height);
  } else {
    crop = zoom_crop_window(crop, q);
  }

  layer.matrix = layer_matrix(transform, zoom, dx, dy);

  // Both factors lie in 0 to 1, so the product does too. A fade through a colour is not part of it
  // and travels in transitionColor.
  layer.opacity = opacity * transition_fade_factor(clip, local, "video");
  layer.transitionColor = transition_color(clip, local);
  layer.clipId = clip.id;
  layer.trackId = track.id;
  layer.assetId = clip.assetId;
  layer.trackKind = track.kind;
  layer.sourceTimeUs = source_time_us;
  layer.crop = crop;
  return layer;
}

}  // namespace vexlo::nle
