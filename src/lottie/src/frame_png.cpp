/*
 * Turns a block of RGBA pixels into PNG bytes in memory with libpng's simplified API, calling the
 * writer once to learn the size and once to fill the string.
 */
#include "vexlo/lottie/frame_png.h"

#include <png.h>

#include <cstring>

namespace vexlo::lottie {

Result<std::string> encode_rgba_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  if (rgba.size() < static_cast<std::size_t>(width) * height * 4) return make_error("PNG_ENCODE", "frame buffer size");
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  // A null target only asks for the size; the row stride of 0 means tightly packed rows.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return make_error("PNG_ENCODE", message);
  }
  std::string out(size, '\0');
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return make_error("PNG_ENCODE", message);
  }
  // The second call stores the number of bytes actually written in `size`, so the string is cut to
  // it.
  out.resize(size);
  return out;
}

}  // namespace vexlo::lottie
