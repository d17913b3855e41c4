#include "vexlo/collage/item_edits.h"
#include "vexlo/core/base64.h"

namespace vexlo::collage {

Result<std::string> encode_group_preview(const capture::RgbaImage& image) {
  constexpr std::uint64_t kMaxW = 1920, kMaxH = 1440;
  Result<std::string> png = make_error("COLLAGE_PREVIEW", "The image is empty");
  if (image.width > kMaxW || image.height > kMaxH) {
    // The page lays previews into one fixed box: a larger image becomes
    // exactly that box, whatever its own proportions.
    auto scaled = capture::scale_rgba(image, kMaxW, kMaxH);
    VX_TRY(scaled);
    png = capture::encode_png(scaled.value().pixels.data(), scaled.value().width, scaled.value().height);
  } else {
    png = capture::encode_png(image.pixels.data(), image.width, image.height);
  }
  VX_TRY(png);
  return "data:image/png;base64," + encode_base64(png.value());
}

}  // namespace vexlo::collage
