#include "vexlo/nle/captions/model_overrides.h"

namespace vexlo::nle {

// The program's form: nothing overridden. Weak, so that a test program's
// settable form (an object file linked into it alone) takes its place.
__attribute__((weak)) std::optional<CaptionModelOverrides> caption_model_overrides() { return std::nullopt; }

}  // namespace vexlo::nle
