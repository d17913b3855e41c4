#include "text_layers.h"

namespace vexlo::lottie {

LottieStatus convert_text_layers(json::Node&) { return {}; }

}  // namespace vexlo::lottie
