#pragma once
// The rules every route applies to a document the same way, written once on
// the typed records: which tracks take part under solo, which effect is a
// clip's zoom or a text overlay, whether a property is keyed. The Compatible
// plan and the compositor's admission both ask these, so a document is never
// judged two ways.

#include <functional>
#include <string_view>
#include <vector>

#include "vexlo/nle/document/records.h"

namespace vexlo::nle {

// ---- Tracks ----------------------------------------------------------------

// Whether any of the listed tracks is soloed: then only soloed tracks play.
bool has_solo_track(const std::vector<const Track*>& tracks);
// While some track is soloed only soloed tracks play; otherwise all do.
bool passes_solo(const Track& track, bool any_solo);
// A track that is shown and passes the solo rule.
bool track_takes_part(const Track& track, bool any_solo);

// ---- Effects ----------------------------------------------------------------

// A "custom" effect whose `role` parameter is exactly `role`.
bool is_custom_role(const Effect& effect, std::string_view role);
// A text overlay is a "custom" effect of role "textOverlay".
bool is_text_overlay(const Effect& effect);

// The first enabled effect of the list that `wanted` accepts, or none.
const Effect* first_enabled_effect(const std::vector<Effect>& effects,
                                   const std::function<bool(const Effect&)>& wanted);
const Effect* first_enabled_of_kind(const std::vector<Effect>& effects, std::string_view kind);
const Effect* first_enabled_custom_role(const std::vector<Effect>& effects, std::string_view role);
// A clip's zoom: its first enabled "zoom" effect.
const Effect* clip_zoom_effect(const std::vector<Effect>& effects);

// A property is keyed when a keyframe track of that name holds a keyframe.
bool has_keyed_property(const Effect& effect, std::string_view property);
// Some effect of the list (enabled or not) holds a keyframe track.
bool any_effect_has_keyframe_tracks(const std::vector<Effect>& effects);

}  // namespace vexlo::nle
