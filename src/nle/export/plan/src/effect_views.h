#pragma once
// The plan hands on the document's own effect values (their keyframe
// expressions are built from them) but decides on their typed records: the
// record a rule picks is mapped back to the value it was read from.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/rules.h"
#include "vexlo/nle/export/plan/export_inputs.h"

namespace vexlo::nle::export_plan::plan_detail {

// The element of `list` that `found` (one of `views`, read from `list` by
// lenient_effects) was read from; none for none.
inline const json::Value* value_of(const json::Value* list, const std::vector<Effect>& views, const Effect* found) {
  if (found == nullptr) return nullptr;
  return &(*list)[static_cast<std::size_t>(found - views.data())];
}

// The length of a clip's transition at one end when it is of `kind` and
// gives a usable length; none otherwise.
inline std::optional<std::uint64_t> transition_length(const json::Value& clip, ClipEnd end, std::string_view kind) {
  const std::optional<ClipTransition> t = lenient_clip_transition(clip, end);
  if (!t || t->transition.kind != kind || !t->lengthGiven) return std::nullopt;
  return static_cast<std::uint64_t>(t->transition.durationUs);
}

// A colour text of "#" and six hexadecimal digits, as the graph writes it.
inline std::optional<std::string> hex_colour_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const json::Value value(*text);
  return parse_hex_colour(&value);
}

}  // namespace vexlo::nle::export_plan::plan_detail
