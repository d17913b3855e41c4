#pragma once
// The presentation composition as the export sees it.

#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle {

// A copy of the document in which every video and overlay clip of the
// sequence carries an enabled frame effect whose backdrop is the
// composition's; an unchanged copy without a composition. Never fails.
json::Value resolve_presentation_background_parameters(const json::Value& document, std::string_view sequence_id);
// True when the clip is one of those the sequence's side-by-side layout places.
bool clip_in_side_by_side_composition(const json::Value& sequence, const json::Value& clip);

}  // namespace vexlo::nle
