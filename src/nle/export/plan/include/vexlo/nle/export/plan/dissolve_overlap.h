#pragma once
// A cross-dissolve between two clips that meet on a picture track, drawn as
// one picture mixed into the next. The stored document keeps each side's
// transition over its own edge (the outgoing clip's "transitionOut", the
// incoming clip's "transitionIn"); faded apart like that, both sides are
// nearly transparent at the cut and the frame dips through what lies
// beneath them. Drawn from this form instead, the outgoing clip plays on
// under the incoming one for the incoming fade's length, so every frame of
// the dissolve is the two pictures with weights that sum to one.

#include "vexlo/core/json.h"

namespace vexlo::nle::export_plan {

// The document as the routes draw it: on every track that is not a sound
// track, a clip whose "transitionIn" is a cross-dissolve of length d lies
// over the clip that ends where it starts; that clip is d longer (its
// source read on past its out-point at its speed), loses its own
// cross-dissolve out and is listed before the incoming clip, so it is
// drawn beneath it. The incoming clip's fade over its first d is the mix.
// Nothing else changes: the sequence's length, sound tracks, other
// transitions and every clip without such a neighbour stay as they are.
// The incoming clip's "transitionIn" then also holds this key, true.
inline constexpr const char* kOverPreviousKey = "overPrevious";
json::Value with_overlapped_dissolves(const json::Value& document);

}  // namespace vexlo::nle::export_plan
