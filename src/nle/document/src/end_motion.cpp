// Side-by-side end motion: when one clip of a side-by-side composition ends,
// the other glides to the centre and grows until its visible area fits the
// frame.
#include <algorithm>
#include <cmath>

#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/time_math.h"

namespace vexlo::nle {
namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;

// Null when a sequence lists an id the document has no track for; both callers skip such ids.
const Track* find_track(const Document& document, const std::string& id) {
  const auto it = document.tracks.find(id);
  return it == document.tracks.end() ? nullptr : &it->second;
}

}  // namespace

// Counts every listed track, also hidden ones and ones that are not video. A soloed audio track
// therefore makes find_composition_clip pass over all video tracks that are not soloed themselves.
bool sequence_has_solo(const Document& document, const Sequence& sequence) {
  for (const std::string& id : sequence.trackIds) {
    const Track* track = find_track(document, id);
    if (track != nullptr && track->solo) return true;
  }
  return false;
}

// Takes the first match in trackIds order and ignores the muted flag. The result points into the
// document, so it lasts only as long as the track's clip list stays unchanged.
const Clip* find_composition_clip(const Document& document, const Sequence& sequence, std::string_view clip_id,
                                  bool any_solo) {
  for (const std::string& id : sequence.trackIds) {
    const Track* track = find_track(document, id);
    if (track == nullptr || !track->visible || track->kind != "video" || (any_solo && !track->solo)) continue;
    for (const Clip& clip : track->clips) {
      if (clip.id == clip_id) return &clip;
    }
  }
  return nullptr;
}

// The motion starts when the earlier clip ends and names the clip that goes on. Nullopt means
// there is nothing to animate, whether the composition is off, a clip is not shown or the times do
// not suit.
std::optional<SideBySideEndMotion> find_side_by_side_end_motion(const Document& document, std::string_view sequence_id) {
  const auto found = document.sequences.find(std::string(sequence_id));
  if (found == document.sequences.end()) return std::nullopt;
  const Sequence& sequence = found->second;
  const auto& composition = sequence.presentationComposition;
  if (!composition || !composition->endMotion.enabled || composition->layout != "side-by-side" ||
      composition->endMotion.durationUs <= 0) {
    return std::nullopt;
  }
  const bool any_solo = sequence_has_solo(document, sequence);
  const Clip* a = find_composition_clip(document, sequence, composition->clipIds[0], any_solo);
  const Clip* b = find_composition_clip(document, sequence, composition->clipIds[1], any_solo);
  if (a == nullptr || b == nullptr) return std::nullopt;
  std::int64_t end_a = 0;
  std::int64_t end_b = 0;
  // With equal ends neither clip outlives the other, and an end that overflows cannot be compared.
  if (__builtin_add_overflow(a->timelineStartUs, a->durationUs, &end_a) ||
      __builtin_add_overflow(b->timelineStartUs, b->durationUs, &end_b) || end_a == end_b) {
    return std::nullopt;
  }
  const std::int64_t start = std::min(end_a, end_b);
  // The clips must overlap. With one at 0 to 5 s and the other at 6 to 9 s, the later start of 6
  // lies past the earlier end of 5, so there is no motion.
  if (std::max(a->timelineStartUs, b->timelineStartUs) >= start) return std::nullopt;
  const Clip& stays = end_a > end_b ? *a : *b;
  const std::int64_t later_end = std::max(end_a, end_b);
  // later_end > start, and both fit, so the gap is exact in unsigned terms.
  const std::uint64_t gap = span_us(start, later_end);
  // Cut to the time the remaining clip has left: ends at 5 s and 5.3 s with a configured 1 s give
  // 300000 us. Both candidates are above zero, so the progress below can divide by the result.
  const std::int64_t duration =
      gap < static_cast<std::uint64_t>(composition->endMotion.durationUs) ? static_cast<std::int64_t>(gap)
                                                                          : composition->endMotion.durationUs;
  return SideBySideEndMotion{stays.id, start, duration};
}

Transform apply_side_by_side_end_motion(const Document& document, std::string_view sequence_id, const Clip& clip,
                                        std::int64_t time_us, const Transform& transform, const Crop& crop) {
  const std::optional<SideBySideEndMotion> motion = find_side_by_side_end_motion(document, sequence_id);
  // There is no upper time limit: after the motion p stays at 1 and the clip keeps its final place
  // and size.
  if (!motion || motion->clipId != clip.id || time_us <= motion->startUs) return transform;
  const Sequence& sequence = document.sequences.at(std::string(sequence_id));
  const double frame_width = sequence.width;
  const double frame_height = sequence.height;
  double media_width = frame_width;
  double media_height = frame_height;
  if (const auto asset = document.assets.find(clip.assetId); asset != document.assets.end()) {
    if (asset->second.width) media_width = *asset->second.width;
    if (asset->second.height) media_height = *asset->second.height;
  }
  // The part left after cropping, at least one pixel each way so that a crop of everything still
  // gives a usable size.
  const double vw = std::max((1 - crop.left - crop.right) * media_width, 1.0);
  const double vh = std::max(media_height * (1 - crop.top - crop.bottom), 1.0);
  const double p = std::clamp(static_cast<double>(span_us(motion->startUs, time_us)) /
                                  static_cast<double>(motion->durationUs),
                              0.0, 1.0);
  // Smoothstep, level at both ends: p = 0.25 gives 0.15625 and p = 0.5 gives 0.5.
  const double eased = p * p * (3 - 2 * p);

  Transform out = transform;
  out.positionX *= 1 - eased;
  out.positionY *= 1 - eased;
  const double theta = transform.rotation * kDegreesToRadians;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  // The divisor is the width of the box around the rotated, scaled picture. Each term has its own
  // abs so that a negative scale cannot cancel the other term. An unrotated 1920x1080 picture at
  // scale 0.5 in a 1920x1080 frame has a 960x540 box, so fit is 2.
  const double fit_w = frame_width / std::max(std::abs(c * vw * transform.scaleX) + std::abs(s * vh * transform.scaleY), 1.0);
  const double fit_h = frame_height / std::max(std::abs(s * vw * transform.scaleX) + std::abs(c * vh * transform.scaleY), 1.0);
  const double fit = std::min(fit_w, fit_h);
  // Goes from 1 to fit, and one factor for both axes keeps the proportions. With fit 2 and eased
  // 0.5 it is 1.5, taking a scale of 0.5 to 0.75.
  const double factor = (fit - 1) * eased + 1;
  out.scaleX *= factor;
  out.scaleY *= factor;
  return out;
}

}  // namespace vexlo::nle
