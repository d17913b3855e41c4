/*
 * Turns a clip's enabled source filter, colour adjustment and person matte effects into FFmpeg
 * graph statements. The reading functions check the effect parameters and return plain values or
 * an error. The two graph functions call them, append to the caller's statement list and return
 * the label that holds the picture so far, which the next step reads from. Without an effect to
 * draw, that is the label they were given. New labels are built from the caller's prefix, so a
 * prefix must not be used twice for the same kind of step in one graph.
 */
#include "vexlo/nle/export/plan/source_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effect_views.h"
#include "vexlo/nle/document/lenient_values.h"
#include "vexlo/nle/document/source_filter_list.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

constexpr std::size_t kFilterTextLimit = 16384;
// Counts the rectangles of all the clip's filter effects together, not of each effect.
constexpr std::size_t kFilterLimit = 8;

Error filter_error(std::string text) { return plan_error(std::move(text)); }

// A disabled effect fails this test, so the readers skip it before looking at its version or
// parameters, and a malformed one does no harm while it is off.
bool role_effect(const Effect& effect, std::string_view role) { return effect.enabled && is_custom_role(effect, role); }

bool version_one(const Effect& effect) {
  const json::Value* v = find_parameter(effect.parameters, "version");
  // Whole numbers only: 1.0 is not the version.
  return v != nullptr && v->is_number_integer() && v->get<std::int64_t>() == 1;
}

bool valid(const SourceFilter& f) {
  if (f.mode != "blur" && f.mode != "pixelate") return false;
  for (double n : {f.x, f.y, f.width, f.height, f.amount})
    if (!std::isfinite(n)) return false;
  // Positions and sizes are fractions of the frame. The small excess over 1 lets through a
  // rectangle that touches the far edge but whose sum was rounded up; pixel_span takes the surplus
  // off again.
  return f.x >= 0 && f.y >= 0 && f.width > 0 && f.height > 0 && f.x + f.width <= 1.000000001 &&
         f.y + f.height <= 1.000000001 && f.amount >= 1 && f.amount <= 80;
}

struct Span {
  std::uint32_t start, length;
};

// The pixel span of [fraction, fraction + size) in a line of n pixels: at
// least one pixel, never past the end.
Span pixel_span(double fraction, double size, std::uint32_t n) {
  // The start rounds down and the end rounds up, so a pixel that is partly covered belongs to the
  // span. For 0.25 and 0.5 of 1001 pixels, 250.25 becomes 250 and 750.75 becomes 751, a length of
  // 501.
  const double first = std::floor(fraction * n);
  // Needs n to be at least 1, as n - 1 would wrap at 0; source_filter_graph refuses such sizes
  // before it calls. A fraction of 1 lands on the last pixel.
  const std::uint32_t start =
      static_cast<std::uint32_t>(std::clamp(first, 0.0, static_cast<double>(n - 1)));
  const double edge_value = std::ceil((fraction + size) * n);
  // Bounded before the cast, because converting a double outside the integer's range is undefined.
  const std::uint32_t edge =
      edge_value <= 0 ? 0u : edge_value >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(edge_value);
  std::uint32_t length = edge > start ? edge - start : 0;
  // The start is at most n - 1, so n - start is at least 1 and the upper bound cannot undo the
  // lower one. An end of 1.000000001 on 1920 pixels rounds up to 1921 and is cut back here.
  length = std::min(std::max(length, 1u), n - start);
  return {start, length};
}

}  // namespace

bool is_source_filter_effect(const json::Value& effect) { return role_effect(lenient_effect(effect), "sourceFilter"); }
bool is_color_adjust_effect(const json::Value& effect) { return role_effect(lenient_effect(effect), "colorAdjust"); }

// Gathers the rectangles in effect order, which is also the order they are drawn in. One bad
// effect or rectangle refuses the whole clip; nothing is dropped silently.
Result<std::vector<SourceFilter>> collect_source_filters(const json::Value& clip) {
  std::vector<SourceFilter> filters;
  for (const Effect& effect : lenient_clip_effects(clip)) {
    if (!role_effect(effect, "sourceFilter")) continue;
    if (!version_one(effect)) return filter_error("Invalid source filter version");
    const std::string* list = lenient::text(find_parameter(effect.parameters, "filters"));
    if (list == nullptr) return filter_error("Invalid source filter list");
    if (list->size() > kFilterTextLimit) return filter_error("Source filter list is too large");
    std::optional<std::vector<SourceFilterRect>> read = read_source_filter_list(*list);
    if (!read) return filter_error("Invalid source filter JSON");
    for (SourceFilterRect& f : *read)
      filters.push_back(SourceFilter{std::move(f.mode), f.x, f.y, f.width, f.height, f.amount});
  }
  if (filters.size() > kFilterLimit) return filter_error("Too many source filter rectangles");
  for (const SourceFilter& f : filters)
    if (!valid(f)) return filter_error("Invalid source filter rectangle or strength");
  return filters;
}

// Gives no value when the clip has no enabled adjustment. A second enabled one is an error even if
// it is equal to the first, since there is no rule for combining them.
Result<std::optional<ColorAdjustment>> collect_color_adjustment(const json::Value& clip) {
  std::optional<ColorAdjustment> taken;
  for (const Effect& effect : lenient_clip_effects(clip)) {
    if (!role_effect(effect, "colorAdjust")) continue;
    if (taken || !version_one(effect)) return filter_error("Invalid color adjustment effect");
    // Parameters that are not an object read as none, and refuse alike.
    const ParameterMap& parameters = effect.parameters;
    ColorAdjustment a;
    struct Field {
      const char* name;
      double* value;
      double low, high;
    };
    // Each entry points into the local adjustment, so reading a parameter fills its field
    // directly. All three must be present as numbers before any range is checked.
    const Field fields[] = {{"brightness", &a.brightness, -1, 1},
                            {"contrast", &a.contrast, 0, 2},
                            {"saturation", &a.saturation, 0, 2}};
    for (const Field& f : fields) {
      const json::Value* v = find_parameter(parameters, f.name);
      if (v == nullptr || !v->is_number()) return filter_error("Invalid color adjustment parameters");
      *f.value = v->get<double>();
    }
    for (const Field& f : fields)
      if (!std::isfinite(*f.value) || *f.value < f.low || *f.value > f.high)
        return filter_error("Invalid color adjustment range");
    taken = a;
  }
  return taken;
}

// Draws the rectangles one after another, each on the result of the one before, so overlapping
// filters add up. The colour adjustment comes last and covers the patches too.
Result<std::string> source_filter_graph(const json::Value& clip, const std::string& label, std::uint32_t width,
                                        std::uint32_t height, const std::string& prefix,
                                        std::vector<std::string>& statements) {
  VX_ASSIGN_OR_RETURN(std::vector<SourceFilter> filters, collect_source_filters(clip));
  // Only rectangles need the pixel size; a clip with nothing but a colour adjustment passes with
  // unknown dimensions.
  if (!filters.empty() && (width == 0 || height == 0)) return filter_error("Source filter requires known dimensions");
  std::string current = label;
  for (std::size_t i = 0; i < filters.size(); ++i) {
    const SourceFilter& f = filters[i];
    const Span xs = pixel_span(f.x, f.width, width);
    const Span ys = pixel_span(f.y, f.height, height);
    // The amount is meant for a short side of 1080 and scales with the frame, never below 1: 30 on
    // a 1280x720 source becomes 20.
    const double strength = std::max(f.amount * std::min(width, height) / 1080.0, 1.0);
    const std::string p = prefix + "_" + std::to_string(i);
    const std::string crop = "crop=" + std::to_string(xs.length) + ":" + std::to_string(ys.length) + ":" +
                             std::to_string(xs.start) + ":" + std::to_string(ys.start);
    std::string patch;
    // Pixelation crops first, so its blocks start at the rectangle's corner and average only
    // pixels inside it.
    if (f.mode == "pixelate") {
      const double rounded = std::round(strength);
      const std::string block = std::to_string(
          rounded >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(rounded));
      patch = crop + ",pixelize=width=" + block + ":height=" + block + ":mode=avg";
    } else {
      // The blur runs over the whole frame first, so pixels outside the
      // rectangle feed its edge.
      patch = "gblur=sigma=" + fixed_text(strength, 6) + ":steps=2," + crop;
    }
    // A labelled output can be read only once, so the picture is split: one copy stays whole and
    // the other becomes the patch laid over it.
    statements.push_back(current + "format=gbrap,split=2[" + p + "_keep][" + p + "_fx]");
    statements.push_back("[" + p + "_fx]" + patch + "[" + p + "_patch];[" + p + "_keep][" + p + "_patch]overlay=x=" +
                         std::to_string(xs.start) + ":y=" + std::to_string(ys.start) + ":format=auto[" + p +
                         "_out]");
    current = "[" + p + "_out]";
  }
  VX_ASSIGN_OR_RETURN(std::optional<ColorAdjustment> adjustment, collect_color_adjustment(clip));
  // Neutral values would leave the picture as it is, so no statement is added and the conversion
  // to floats is spared.
  if (!adjustment ||
      (adjustment->brightness == 0 && adjustment->contrast == 1 && adjustment->saturation == 1))
    return current;
  // ((Y + (c - Y)·saturation) − 127.5)·contrast + 127.5 + brightness·255,
  // with Y the BT.709 luma of the pixel, is one affine mix of its three
  // channels: FFmpeg's channel mixer draws it, the constant carried by the
  // opaque alpha, some twenty times sooner than the same formula evaluated
  // pixel by pixel (which held the graph to a frame a second at 1080p).
  // The mixer works on floats: on bytes it rounds each of its four terms
  // apart, up to two levels off the sum. The sum is kept whole as the
  // compositor keeps it, floor(v + 0.0001): the conversion back to bytes
  // rounds, so half a level less, 0.0001 back.
  constexpr double kLuma[3] = {0.2126, 0.7152, 0.0722};
  const double s = adjustment->saturation, k = adjustment->contrast;
  // Worked out on the 0 to 255 scale and divided by 255 below, as the mixer's floats run from 0 to
  // 1. Brightness 0.1 at contrast 1 gives 25.5 - 0.4999 = 25.0001.
  const double offset = 127.5 * (1 - k) + adjustment->brightness * 255 - 0.4999;
  std::string mix;
  const char channels[3] = {'r', 'g', 'b'};
  for (int out = 0; out < 3; ++out)
    for (int in = 0; in < 4; ++in) {
      // The three colour weights of a row add up to the contrast, so greys keep their hue. At
      // contrast 1 and saturation 0.5, red takes 0.6063 of red, 0.3576 of green and 0.0361 of
      // blue. No row is written for alpha, which the mixer then passes through.
      const double weight = in == 3 ? offset / 255 : k * (1 - s) * kLuma[in] + (in == out ? k * s : 0);
      mix += (mix.empty() ? "" : ":") + std::string(1, channels[out]) + (in == 3 ? 'a' : channels[in]) + "=" +
             fixed_text(weight, 9);
    }
  statements.push_back(current + "format=gbrapf32,colorchannelmixer=" + mix + ",format=gbrap[" + prefix + "_color]");
  return "[" + prefix + "_color]";
}

bool is_person_matte_effect_value(const json::Value& effect) { return role_effect(lenient_effect(effect), "matte"); }

bool has_person_matte_effect(const json::Value& clip) {
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  return std::any_of(effects.begin(), effects.end(), [](const Effect& e) { return role_effect(e, "matte"); });
}

// The first enabled matte decides, and later ones are not read. No value means the clip has none,
// which is not an error.
Result<std::optional<PersonMatteSettings>> read_person_matte_settings(const json::Value& clip) {
  for (const Effect& effect : lenient_clip_effects(clip)) {
    if (!role_effect(effect, "matte")) continue;
    if (!effect.keyframes.empty()) return filter_error("Animated person matte parameters are not supported");
    const ParameterMap& p = effect.parameters;
    const json::Value* mode = find_parameter(p, "mode");
    // A mode that is absent or not a text is accepted as luma; only a different text is refused.
    if (!version_one(effect) || (lenient::text(mode) != nullptr && *lenient::text(mode) != "luma"))
      return filter_error("Unsupported person matte format");
    const std::string* mask = lenient::text(find_parameter(p, "maskAssetId"));
    if (mask == nullptr || mask->empty()) return filter_error("Person matte has no mask asset");
    PersonMatteSettings matte;
    matte.mask_asset_id = *mask;
    matte.invert = parameter_is_bool(p, "invert", true);
    const json::Value *feather = find_parameter(p, "feather"), *choke = find_parameter(p, "choke");
    if (feather != nullptr && !feather->is_number()) return filter_error("Invalid person matte feather");
    if (choke != nullptr && !choke->is_number()) return filter_error("Invalid person matte choke");
    matte.feather = feather != nullptr ? feather->get<double>() : 0;
    matte.choke = choke != nullptr ? choke->get<double>() : 0;
    // The choke has to stay below 1 because the graph divides by 1 - choke; at 0.95 the gain
    // reaches 20.
    if (!std::isfinite(matte.feather) || !std::isfinite(matte.choke) || matte.feather < 0 || matte.feather > 64 ||
        matte.choke < 0 || matte.choke > 0.95)
      return filter_error("Invalid person matte feather or choke");
    return std::optional<PersonMatteSettings>(std::move(matte));
  }
  return std::optional<PersonMatteSettings>();
}

// Every check that can fail comes before the counter and the argument list are touched, so a
// refused matte leaves no half-added input behind.
Result<std::string> person_matte_graph(const json::Value& clip, const std::string& label, std::uint32_t width,
                                       std::uint32_t height, const MatteSource& source,
                                       std::vector<std::string>& input_args, std::uint64_t& input_counter,
                                       const std::string& prefix, std::vector<std::string>& statements) {
  VX_ASSIGN_OR_RETURN(std::optional<PersonMatteSettings> matte, read_person_matte_settings(clip));
  if (!matte) return label;
  if (width == 0 || height == 0) return filter_error("Person matte requires known source dimensions");
  const json::Value* asset =
      source.document != nullptr ? lenient_asset_value(*source.document, matte->mask_asset_id) : nullptr;
  if (asset == nullptr) return filter_error("Person matte mask asset does not exist");
  if (lenient_asset_kind(*asset) != std::optional<std::string>("video")) return filter_error("Person matte mask must be a video asset");
  VX_ASSIGN_OR_RETURN(const std::string path, resolve_export_asset_path(*source.document, matte->mask_asset_id));
  // The counter must equal the number of inputs already listed, since FFmpeg numbers inputs by
  // their order and the mask is addressed by this number.
  const std::uint64_t input = input_counter++;
  // These options stand ahead of the file's own arguments because FFmpeg applies them to the input
  // that follows.
  for (std::string& arg : std::vector<std::string>{"-ss", seconds_text(source.source_start_us), "-t",
                                                   seconds_text(source.source_duration_us)})
    input_args.push_back(std::move(arg));
  for (std::string& arg : file_input_arguments(path)) input_args.push_back(std::move(arg));
  // The mask is read like its footage (the same cut of source time), so
  // their frames pair up by timestamp.
  std::string mask = "[" + std::to_string(input) + ":v]scale=" + std::to_string(width) + ":" + std::to_string(height) +
                     ":flags=bilinear,format=gray";
  // The order counts: feather and choke work on the inverted mask, and the choke then tightens the
  // feathered edge. A choke of 0.2 subtracts 51 and multiplies by 1.25, so 51 becomes 0, 153
  // becomes 127.5 and 255 stays.
  if (matte->invert) mask += ",negate";
  // Feather also refers to a short side of 1080, but has no lower bound: 0 adds no blur at all.
  const double sigma = std::min(width, height) * matte->feather / 1080.0;
  if (sigma > 0) mask += ",gblur=sigma=" + fixed_text(sigma, 6) + ":steps=4";
  // A choke raises the black point and stretches the rest back to full range.
  if (matte->choke > 0)
    mask += ",lut=c0='clip((val-" + fixed_text(255 * matte->choke, 6) + ")*" + fixed_text(1 / (1 - matte->choke), 9) +
            ",0,255)'";
  statements.push_back(mask + "[" + prefix + "_mask]");
  // The mask's grey becomes the picture's alpha, replacing any it had. Both inputs must have the
  // same size, which is why the mask was scaled to width and height.
  statements.push_back(label + "[" + prefix + "_mask]alphamerge[" + prefix + "_out]");
  return "[" + prefix + "_out]";
}

}  // namespace vexlo::nle::export_plan
