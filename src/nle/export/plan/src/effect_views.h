#pragma once
// The plan hands on the document's own effect values (their keyframe
// expressions are built from them) but decides on their typed records: the
// record a rule picks is mapped back to the value it was read from.

#include <cstddef>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/rules.h"

namespace vexlo::nle::export_plan::plan_detail {

// The element of `list` that `found` (one of `views`, read from `list` by
// lenient_effects) was read from; none for none.
inline const json::Value* value_of(const json::Value* list, const std::vector<Effect>& views, const Effect* found) {
  if (found == nullptr) return nullptr;
  return &(*list)[static_cast<std::size_t>(found - views.data())];
}

}  // namespace vexlo::nle::export_plan::plan_detail
