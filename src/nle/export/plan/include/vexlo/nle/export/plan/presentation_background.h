#pragma once
// The presentation composition as the export sees it.

#include <string_view>

#include "vexlo/core/json.h"

namespace vexlo::nle::export_plan {

// A copy of the document in which every video and overlay clip of the
// sequence carries an enabled frame effect whose backdrop is the
// composition's; an unchanged copy without a composition. Never fails.
json::Value resolve_presentation_background_parameters(const json::Value& document, std::string_view sequence_id);

}  // namespace vexlo::nle::export_plan
