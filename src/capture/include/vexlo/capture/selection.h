#pragma once
// The area a text-recognition overlay selected, cut out of its frozen
// monitor picture.

#include <cstdint>
#include <optional>
#include <string>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/json.h"
#include "vexlo/core/localized.h"
#include "vexlo/core/result.h"

namespace vexlo::capture {

struct Selection {
  std::uint64_t screenNumber = 0;
  std::optional<std::string> ocrAdmissionNonce;
  double x = 0, y = 0, width = 0, height = 0;  // fractions of the frame
};
Status read_json(const json::Node& node, Selection& out);

// The crop, clamped to the frame and at least one pixel each way; a crop
// lower than 96 pixels is enlarged by ceil(96 / height), kept in 2..4, with
// a three-lobe Lanczos filter so that small text reaches the recogniser at
// a size it reads well.
Result<RgbaImage> crop_selection(const SharedRgba& frame, const Selection& selection);

// Integer enlargement with a separable three-lobe Lanczos filter.
RgbaImage lanczos_enlarge(const RgbaImage& image, std::uint32_t factor);

inline constexpr LocalizedText kSelectionTooSmall{"Выделенная область слишком мала", "Виділена область надто мала",
                                                  "The selected area is too small"};
inline constexpr LocalizedText kCaptureNoLongerAvailable{"Снимок экрана уже недоступен", "Знімок екрана вже недоступний",
                                                         "The screen capture is no longer available"};

}  // namespace vexlo::capture
