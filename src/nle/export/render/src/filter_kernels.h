#pragma once
// The source-filter passes on the CPU: per filter a horizontal and a
// vertical pass over float pixels (the whole picture's Gaussian within the
// rectangle, or block averages inside it), then the
// colour adjustment. The passes round to 8 bits where an 8-bit picture
// would, so the result is exact as BGRA8.

#include <optional>
#include <vector>

#include "vexlo/nle/export/render/frame_compositor.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle {

// One direction of a Gaussian over rows of `channels` floats a pixel (at
// most 4), edges clamped, radius ceil(3 sigma).
std::vector<float> gaussian_pass(const std::vector<float>& in, int channels, int width, int height, float sigma,
                                 bool vertical);

// `source` unchanged when there is nothing to apply.
BgraFrame apply_source_filters(const BgraFrame& source, const std::vector<SourceFilter>& filters,
                               const std::optional<ColorAdjustment>& adjustment);

}  // namespace vexlo::nle
