#pragma once
// The slot JSON of a document's overrides, and its application to the
// sanitised tree (the engine does not read slots itself).

#include <string>

#include "json_tree.h"
#include "vexlo/lottie/document.h"

namespace vexlo::lottie {

// One compact object: slot id -> {"p": value}, ids and keys in byte order.
std::string build_slot_json(const LottieDocument& document);

// Replaces every property marked with a slot id by the slot's value: the
// document's own `slots` first, then the overrides of `slot_json`.
Status apply_lottie_slots(json::Node& root, const std::string* slot_json);

}  // namespace vexlo::lottie
