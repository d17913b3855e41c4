/*
 * Decodes caption raster records from a document's JSON and checks a decoded list against size,
 * geometry and overlap limits. The two halves are separate: read_caption_rasters applies none of
 * the limits, so a caller that needs them must pass its result to check_caption_raster_list. That
 * check reports the first problem it meets, with total budget tested before single records and
 * overlap tested last.
 */
#include "vexlo/nle/captions/caption_raster.h"

#include <algorithm>
#include <cmath>

namespace vexlo::nle::captions {
namespace {

bool finite(float v) { return std::isfinite(v); }
bool in(double v, double lo, double hi) { return v >= lo && v <= hi; }

bool record_ok(const CaptionRaster& r) {
  // Requiring a positive length matters to the overlap count later, where the end of a record must
  // sort after its own start.
  if (r.clipId.empty() || r.endUs <= r.startUs) return false;
  if (!std::isfinite(r.speed) || !(r.speed > 0)) return false;
  if (!std::all_of(r.rect.begin(), r.rect.end(), finite) || !std::all_of(r.pivot.begin(), r.pivot.end(), finite)) {
    return false;
  }
  // Written as a negated conjunction of positive tests: width and height must both be above zero
  // and at most kMaxCaptionRasterSide.
  if (!(r.rect[2] > 0 && r.rect[2] <= kMaxCaptionRasterSide && r.rect[3] > 0 && r.rect[3] <= kMaxCaptionRasterSide)) {
    return false;
  }
  // The plain animation word is tested even when a motion is present.
  if (r.animation != "pop" && r.animation != "slide" && r.animation != "none" && r.animation != "fade") return false;
  if (r.motion && !is_valid_caption_animation(*r.motion)) return false;
  if (r.pop && !(in(r.pop->peak, 1, 1.5) && in(r.pop->durationUs, 1, 1'000'000) &&
                 std::all_of(r.pop->pivot.begin(), r.pop->pivot.end(), finite))) {
    return false;
  }
  return true;
}

// A JSON integer within the signed 64-bit range.
Status read_i64(const json::Node& n, std::int64_t& out) { return json::read_field(n, out); }

}  // namespace

// Only legacy and stagger may be left out, and both then read as false. Ranges and words are not
// looked at here; record_ok does that through is_valid_caption_animation.
Status read_json(const json::Node& node, CaptionMotion& out) {
  return json::RecordReader("CaptionMotion")
      .defaulted("legacy", out.legacy, false)
      .required("entry", out.entry)
      .required("direction", out.direction)
      .required("distance", out.distance)
      .required("durationUs", out.durationUs)
      .required("easing", out.easing)
      .required("fade", out.fade)
      .required("fromScale", out.fromScale)
      .required("exit", out.exit)
      .required("exitUs", out.exitUs)
      .defaulted("stagger", out.stagger, false)
      .read(node);
}

Status read_json(const json::Node& node, CaptionPop& out) {
  return json::RecordReader("CaptionPop")
      .field("startUs", json::Presence::Required, [&out](const json::Node& n) { return read_i64(n, out.startUs); })
      .required("peak", out.peak)
      .required("pivot", out.pivot)
      .required("durationUs", out.durationUs)
      .read(node);
}

Status read_json(const json::Node& node, CaptionRaster& out) {
  return json::RecordReader("CaptionRaster")
      .required("clipId", out.clipId)
      .required("startUs", out.startUs)
      .required("endUs", out.endUs)
      .required("ageStartUs", out.ageStartUs)
      .required("ageEndUs", out.ageEndUs)
      .required("speed", out.speed)
      .required("animation", out.animation)
      .required("pivot", out.pivot)
      .required("rect", out.rect)
      .required("png", out.png)
      // Older rasters end before these two: absent, like null.
      .defaulted("motion", out.motion, {})
      .defaulted("pop", out.pop, {})
      .read(node);
}

// A document that is not an object, or has no such key, yields an empty list and not an error. A
// key that is present but can't be decoded is passed on as the failure of read_value.
Result<std::vector<CaptionRaster>> read_caption_rasters(const json::Value& document) {
  if (!document.is_object()) return std::vector<CaptionRaster>();
  const auto it = document.find("_captionRasters");
  if (it == document.end()) return std::vector<CaptionRaster>();
  return json::read_value<std::vector<CaptionRaster>>(*it);
}

std::optional<CaptionRasterProblem> check_caption_raster_list(const std::vector<CaptionRaster>& list) {
  if (list.size() > kMaxCaptionRasters) return CaptionRasterProblem::Budget;
  std::uint64_t png_bytes = 0;
  for (const CaptionRaster& r : list) png_bytes += r.png.size();
  // The image budget covers the whole list, so many small images can exceed it as well as one
  // large one.
  if (png_bytes > kMaxCaptionRasterPngBytes) return CaptionRasterProblem::Budget;
  if (!std::all_of(list.begin(), list.end(), record_ok)) return CaptionRasterProblem::Geometry;
  // Sweep over time: each record adds one at its start and takes one away at its end, and the
  // running sum is the number drawn at once. Records 0 to 100 and 100 to 200 sort as +1, -1, +1,
  // -1, so the sum peaks at 1 and touching records don't overlap.
  std::vector<std::pair<std::uint64_t, int>> events;
  events.reserve(list.size() * 2);
  for (const CaptionRaster& r : list) {
    events.emplace_back(r.startUs, +1);
    events.emplace_back(r.endUs, -1);
  }
  // At equal times the ends come first (-1 sorts before +1).
  std::sort(events.begin(), events.end());
  int drawn = 0;
  for (const auto& [time, delta] : events) {
    drawn += delta;
    if (drawn > kMaxSimultaneousCaptionRasters) return CaptionRasterProblem::Overlap;
  }
  return std::nullopt;
}

}  // namespace vexlo::nle::captions
