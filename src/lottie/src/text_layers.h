#pragma once
// Text layers drawn as shape layers: the engine draws no text itself.

#include "json_tree.h"

namespace vexlo::lottie {

// Replaces every text layer (ty 5) of the tree by a shape layer holding its
// glyph outlines, laid out with the registered fonts.
Status convert_text_layers(json::Node& root);

}  // namespace vexlo::lottie
