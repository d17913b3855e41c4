#include "preview_nearest.h"

#include <map>
#include <string>

#include "plan_internal.h"
#include "vexlo/nle/export/plan/dissolve_overlap.h"
#include "preview_text.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle::export_render {

namespace {

// The authored clips whose time or opacity the compositor's admission
// leaves out: their speed and cross-dissolves, by clip id.
struct Authored {
  double speed = 1;
  std::optional<Transition> in, out;
};

// A cross-dissolve fades the clip's opacity as the scene evaluates it; a
// fade through a colour is drawn as the same fade of the clip over what
// lies beneath it (the compositor draws no colour over a layer), and any
// other transition as a cut.
std::optional<Transition> as_fade(const std::optional<Transition>& t) {
  if (!t) return std::nullopt;
  if (t->kind == "cross-dissolve") return t;
  if (t->kind == "fade-color") return Transition{"cross-dissolve", t->durationUs, std::nullopt};
  return std::nullopt;
}

std::map<std::string, Authored> authored_clips(const Document& typed) {
  std::map<std::string, Authored> clips;
  for (const auto& [id, track] : typed.tracks)
    for (const Clip& clip : track.clips)
      clips.emplace(clip.id, Authored{clip.speed, as_fade(clip.transitionIn), as_fade(clip.transitionOut)});
  return clips;
}

void follow_authored(Document& drawn, const std::map<std::string, Authored>& authored) {
  for (auto& [id, track] : drawn.tracks)
    for (Clip& clip : track.clips) {
      const auto found = authored.find(clip.id);
      if (found == authored.end()) continue;
      if (found->second.speed > 0) clip.speed = found->second.speed;
      clip.transitionIn = found->second.in;
      clip.transitionOut = found->second.out;
    }
}

// Every document a plan draws from: its own, the overlays' and each
// segment's.
void follow_authored(CompositorExportPlan& plan, const std::map<std::string, Authored>& authored) {
  follow_authored(plan.document, authored);
  if (plan.overlayDocument) follow_authored(*plan.overlayDocument, authored);
  for (CompositorExportPlan& segment : plan.segments) follow_authored(segment, authored);
}

}  // namespace

json::Value nearest_drawable_document(const json::Value& document) {
  json::Value copy = without_text_overlays(document);
  write_nearest_preview_mark(copy);
  for (const EditableTrack& track : editable_tracks(copy).value_or(std::vector<EditableTrack>{})) {
    for (json::Value& clip : *track.clips) {
      if (lenient_written_speed(clip)) write_speed(clip, 1.0);
      for (const ClipEnd end : {ClipEnd::In, ClipEnd::Out})
        if (has_written_transition(clip, end)) clear_transition(clip, end);
    }
  }
  return copy;
}

Result<CompositorExportPlan> resolve_nearest_preview_plan(const json::Value& authored, std::string_view sequence_id) {
  // Drawn as the export draws it: the clip before a cross-dissolve plays on
  // beneath the incoming one.
  const json::Value document = export_plan::with_overlapped_dissolves(authored);
  VX_ASSIGN_OR_RETURN(CompositorExportPlan plan, resolve_compositor_export_plan(nearest_drawable_document(document), sequence_id));
  VX_ASSIGN_OR_RETURN(const Document typed, plan_internal::typed_document(document, "preview document is invalid: "));
  follow_authored(plan, authored_clips(typed));
  return plan;
}

}  // namespace vexlo::nle::export_render
