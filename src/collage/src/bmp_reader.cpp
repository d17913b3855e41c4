// Uncompressed Windows bitmaps (24 and 32 bits a pixel, bottom-up or
// top-down): the one import format the shared image codec does not read.
#include "bmp_reader.h"

#include <cstring>

namespace vexlo::collage {
namespace {

// Each byte goes through uint8_t first, since a plain char may be signed and would spread its sign
// bit over the higher bytes. The lowest byte comes first: 36 00 00 00 in hex reads as 54.
std::uint32_t u32(std::string_view b, std::size_t at) {
  return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
         std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
Error bad(const char* what) { return make_error("BMP", what); }

}  // namespace

Result<capture::RgbaImage> decode_bmp(std::string_view bytes) {
  // 54 bytes are the 14-byte file header plus the smallest accepted info header of 40, so the
  // fixed reads below, the last ending at byte 33, stay in bounds.
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return bad("not a BMP file");
  const std::uint32_t offset = u32(bytes, 10);
  const std::uint32_t header = u32(bytes, 14);
  if (header < 40) return bad("unsupported BMP header");
  const std::int32_t width = static_cast<std::int32_t>(u32(bytes, 18));
  const std::int32_t raw_height = static_cast<std::int32_t>(u32(bytes, 22));
  const std::uint16_t bits = u16(bytes, 28);
  const std::uint32_t compression = u32(bytes, 30);
  // BI_RGB, or BI_BITFIELDS with the usual 32-bit masks.
  if (compression != 0 && !(compression == 3 && bits == 32)) return bad("compressed BMP files are not supported");
  if (bits != 24 && bits != 32) return bad("only 24- and 32-bit BMP files are supported");
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return bad("invalid BMP size");
  // A negative height marks rows stored from the top; -2 means two rows, top row first.
  const bool top_down = raw_height < 0;
  const std::uint64_t w = static_cast<std::uint64_t>(width);
  const std::uint64_t h = static_cast<std::uint64_t>(top_down ? -std::int64_t{raw_height} : raw_height);
  if (w * h * 4 > capture::kDecodeAllocationLimit) return bad("the picture is too large");
  // Stored rows are padded to a multiple of 4 bytes: 3 pixels at 24 bits take 9 bytes, so the
  // stride is 12.
  const std::uint64_t stride = (w * bits / 8 + 3) & ~std::uint64_t{3};
  // The offset is compared first so that the subtraction cannot wrap, and dividing by the stride,
  // at least 4 here, avoids a large product.
  if (offset > bytes.size() || (bytes.size() - offset) / stride < h) return bad("the BMP file is truncated");
  // A 32-bit file whose alpha is all zero carries no alpha at all.
  bool any_alpha = false;
  capture::RgbaImage image;
  image.width = static_cast<std::uint32_t>(w);
  image.height = static_cast<std::uint32_t>(h);
  image.pixels.resize(w * h * 4);
  const std::size_t step = bits / 8;
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::size_t row = offset + (top_down ? y : h - 1 - y) * stride;
    std::uint8_t* d = image.pixels.data() + y * w * 4;
    for (std::uint64_t x = 0; x < w; ++x, d += 4) {
      const char* s = bytes.data() + row + x * step;
      // The file stores blue, green, red; the image wants red first.
      d[0] = std::uint8_t(s[2]);
      d[1] = std::uint8_t(s[1]);
      d[2] = std::uint8_t(s[0]);
      d[3] = step == 4 ? std::uint8_t(s[3]) : 255;
      any_alpha = any_alpha || (step == 4 && d[3] != 0);
    }
  }
  // Left at zero, such a picture would be skipped pixel by pixel in draw_item.
  if (step == 4 && !any_alpha)
    for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

}  // namespace vexlo::collage
