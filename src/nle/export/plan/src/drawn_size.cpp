// A preview's reading of a clip's footage at the size it is drawn at.
#include <algorithm>
#include <cmath>

#include "effect_views.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::export_plan {
namespace {

using namespace plan_detail;

// Footage drawn at this share of its size or more is read at its size: the
// scale on the way in would cost about what it spares the filters after.
constexpr double kReadWholeShare = 0.9;
// The footage is scaled as every clip scale of the plan scales, its chroma
// interpolated in full, to the planar RGB with alpha the filters after it
// work in (a source's own alpha kept).
constexpr std::string_view kReadScaleFlags = "lanczos+full_chroma_int+accurate_rnd";

// The most the clip's zoom magnifies its footage, at any of its keys.
double largest_zoom(const ClipValues& c) {
  const json::Value* zoom = first_enabled_zoom_effect(clip_effect_values(*c.clip));
  if (zoom == nullptr) return 1;
  const ParameterMap parameters = lenient_effect(*zoom).parameters;
  const double base = std::max(effect_parameter_number(zoom, "scale", effect_parameter("zoom", "scale").number), 1.0);
  const double strength = number_parameter(parameters, effect_parameter("zoom", "zoomStrength"));
  const double largest = std::max(1.0, keyframed_parameter_max(zoom, "scale", base));
  return std::max(1.0, 1 + (largest - 1) * strength);
}

std::uint64_t even_share(std::uint64_t size, double share) {
  return std::max<std::uint64_t>(2, 2 * static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) * share / 2)));
}

}  // namespace

Status read_at_drawn_size(const ExportValues& v, ClipValues& c) {
  // A matte pairs with its footage pixel by pixel, an end motion and a
  // keyed crop measure the footage in its own pixels: those read it whole.
  if (!v.sources_at_drawn_size || c.asset_kind == "image" || has_person_matte_effect(*c.clip) ||
      end_motion_for_clip(v.end_motion, *c.clip))
    return {};
  const json::Value* asset_value = v.document != nullptr ? lenient_asset_value(*v.document, c.asset_id) : nullptr;
  const Asset asset = asset_value != nullptr ? lenient_asset(*asset_value) : Asset{};
  if (asset.width.value_or(0) == 0 || asset.height.value_or(0) == 0) return {};
  const json::Value* owner = keyframe_owner_effect(clip_effect_values(*c.clip));
  if (owner != nullptr && has_keyframed_crop(owner)) return {};
  VX_ASSIGN_OR_RETURN(ClipGeometry g, clip_geometry(v, c));
  // A crop lands on whole pixels of the footage read, which are not the
  // source's once it is read smaller.
  if (g.crop_width_number != 1 || g.crop_height_number != 1) return {};
  apply_placement(v, c, g);
  const double share = std::max(g.largest_scale_x, g.largest_scale_y) * largest_zoom(c);
  if (!(share < kReadWholeShare)) return {};
  const std::uint64_t w = even_share(c.asset_width, share), h = even_share(c.asset_height, share);
  if (w >= c.asset_width || h >= c.asset_height) return {};
  c.source_factor_x = static_cast<double>(c.asset_width) / static_cast<double>(w);
  c.source_factor_y = static_cast<double>(c.asset_height) / static_cast<double>(h);
  c.read_scale = "scale=" + std::to_string(w) + ":" + std::to_string(h) + ":flags=" + std::string(kReadScaleFlags) +
                 ",format=gbrap,";
  c.asset_width = w;
  c.asset_height = h;
  return {};
}

}  // namespace vexlo::nle::export_plan
