// The route's entry: the working copy of the document admission plans from,
// and the auxiliary streams.
#include <cmath>

#include "json_read.h"
#include "plan_internal.h"
#include "vexlo/nle/compositor/effect_model.h"
#include "vexlo/nle/export/presentation_background.h"

namespace vexlo::nle {

using namespace jsonread;

// A clip without a readable opacity counts as visible. At zero opacity a transition or an active
// webcam or transform effect still keeps it.
bool clip_is_invisible(const json::Value& clip) {
  const auto opacity = as_number(member(clip, "opacity"));
  if (!opacity || *opacity > 0) return false;
  if (!missing_or_null(member(clip, "transitionIn")) || !missing_or_null(member(clip, "transitionOut"))) return false;
  for (const json::Value& e : array_or_empty(member(clip, "effects")))
    if (effect_is_active(e) && (text_is(member(e, "kind"), "webcam") || text_is(member(e, "kind"), "transform")))
      return false;
  return true;
}

// Filters invisible clips out of video and overlay tracks before the plan is built, so they can't
// influence it. The edits touch only the working value, never the caller's document.
Result<D3d11ExportPlan> resolve_d3d11_export_plan(const json::Value& document, std::string_view sequence_id) {
  json::Value working = resolve_presentation_background_parameters(document, sequence_id);
  if (working.is_object() && working.contains("tracks") && working["tracks"].is_object()) {
    for (auto& [key, track] : working["tracks"].items()) {
      const bool visual = text_is(member(track, "kind"), "video") || text_is(member(track, "kind"), "overlay");
      if (!visual || !track.contains("clips") || !track["clips"].is_array()) continue;
      json::Value kept = json::Value::array();
      for (json::Value& clip : track["clips"])
        if (!clip_is_invisible(clip)) kept.push_back(std::move(clip));
      track["clips"] = std::move(kept);
    }
  }
  return build_export_plan(working, sequence_id);
}

std::optional<std::uint64_t> auxiliary_source_time(const AuxiliarySource& source, std::uint64_t timeline_us) {
  // The start is tested first, since the unsigned subtraction would wrap for earlier times. The
  // end is exclusive.
  if (timeline_us < source.timelineStartUs || timeline_us - source.timelineStartUs >= source.durationUs)
    return std::nullopt;
  const std::uint64_t d = timeline_us - source.timelineStartUs;
  std::uint64_t offset = 0;
  if (source.loop) {
    // Looping ignores the rate, and the floor of 1 avoids a modulo by zero.
    offset = d % std::max<std::uint64_t>(source.loopPeriodUs, 1);
  } else {
    const double scaled = std::round(static_cast<double>(d) * source.rate);
    // Values outside the 64-bit range are handled before the cast, which is undefined for them.
    // One second in at rate 1.5 gives 1500000; with a source start of 200000 the result is
    // 1700000.
    if (std::isnan(scaled) || scaled <= 0) offset = 0;
    else if (scaled >= 18446744073709551616.0) offset = UINT64_MAX;
    else offset = static_cast<std::uint64_t>(scaled);
  }
  return saturating_add(source.sourceStartUs, offset);
}

// Success always yields an empty list: an active webcam effect, or a video background whose
// enabled flag is not false, refuses the whole route instead.
Result<std::vector<AuxiliarySource>> plan_internal::build_auxiliary_sources(const json::Value& document,
                                                                            const ClipLists& lists) {
  (void)document;
  for (const json::Value* clip : lists.visual)
    for (const json::Value& e : array_or_empty(member(*clip, "effects"))) {
      if (!effect_is_active(e)) continue;
      if (text_is(member(e, "kind"), "webcam"))
        return route_refusal("D3D11 CPU compositor does not draw webcam layers yet");
      if (text_is(member(e, "kind"), "background") && text_is(path(&e, "parameters", "backgroundType"), "video") &&
          !is_false(path(&e, "parameters", "enabled")))
        return route_refusal("D3D11 CPU compositor does not draw video backgrounds yet");
    }
  return std::vector<AuxiliarySource>{};
}

}  // namespace vexlo::nle
