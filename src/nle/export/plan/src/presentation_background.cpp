/*
 * Applies a sequence's composition background to its picture clips, in a copy of the whole
 * document. One set of override entries is read from the composition and applied to the clips of
 * each listed video or overlay track. Without a sequence, a composition or a track list the copy
 * comes back unchanged, so callers get a usable document either way.
 */
#include "vexlo/nle/export/plan/presentation_background.h"

#include "effect_views.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/background.h"
#include "vexlo/nle/document/working_copy.h"

namespace vexlo::nle::export_plan {
json::Value resolve_presentation_background_parameters(const json::Value& document, std::string_view sequence_id) {
  json::Value out = document;
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  const std::optional<PresentationComposition> composition =
      sequence != nullptr ? lenient_presentation_composition(*sequence) : std::nullopt;
  if (!composition) return out;
  const json::Value override_entries(composition_background_override(composition->backgroundParameters));
  const json::Value* ids = lenient_track_ids(*sequence);
  if (ids == nullptr || !ids->is_array()) return out;
  // Read from the document as given, written into its copy.
  for (const json::Value& id : *ids) {
    const std::optional<ListedTrack> track = lenient_listed_track(document, id);
    // An id that leads to no track, or to one without clips, is passed over and the remaining ids
    // still count.
    if (!track || track->clips == nullptr) continue;
    if (track->settings.kind != "video" && track->settings.kind != "overlay") continue;
    for (json::Value& clip : *editable_track_clips(out, id.get_ref<const std::string&>()))
      apply_composition_frame(clip, override_entries);
  }
  return out;
}

}  // namespace vexlo::nle::export_plan
