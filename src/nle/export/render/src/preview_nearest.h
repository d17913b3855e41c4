#pragma once
// A played frame of a document the compositor refuses, drawn at once by
// the compositor from the nearest document it draws: the frame the page
// shows while playing, with its mark, until the exact one is drawn on a
// pause. The Compatible graph that draws such a document exactly takes
// seconds to start and, from 1080p sources, longer than a frame's time
// for each frame.
//
// The nearest document is the document itself planned with every clip at
// speed 1 and without transitions (the constructs the compositor's
// admission refuses), then drawn from the document's own clips: each
// clip's source time follows its speed, as the scene evaluation maps it,
// and a cross-dissolve fades each side's opacity as the scene evaluates it.
// A fade through a colour is drawn as the same fade of the clip over what
// lies beneath it, other transitions as cuts; text overlays are burnt over
// the frame as for any document; clips stacked with backdrops of their own
// (a motion template's clip over a presentation's card) are drawn stacked
// as the compositor draws them, without the program monitor's parity check.

#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/export/render/export_plan.h"

namespace vexlo::nle::export_render {

// The document as the compositor's admission is asked about it: every
// clip at speed 1, no transitions, no text overlays.
json::Value nearest_drawable_document(const json::Value& document);

// The plan of the nearest document, drawing the authored clips' speeds and
// cross-dissolves; refused with the admission's own refusal where even the
// nearest document is one the compositor does not draw.
Result<CompositorExportPlan> resolve_nearest_preview_plan(const json::Value& document, std::string_view sequence_id);

}  // namespace vexlo::nle::export_render
