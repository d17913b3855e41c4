/*
 * Resizes an RGBA image to the given width and height with the capture scaler's Lanczos filter.
 */
#include "vexlo/collage/item_edits.h"

namespace vexlo::collage {

Result<capture::RgbaImage> resample_lanczos3(const capture::RgbaImage& image, std::uint32_t width,
                                             std::uint32_t height) {
  return capture::scale_rgba(image, width, height, capture::ScaleFilter::Lanczos);
}

}  // namespace vexlo::collage
