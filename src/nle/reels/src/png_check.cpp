/*
 * Accepts an in-memory PNG only if its signature, its dimensions and a full decode all pass. The
 * same bytes are decoded twice: the first run stops after the header so that bad dimensions are
 * refused cheaply, and the second expands every row under libpng's limits and throws the pixels
 * away. A libpng error is kept in Source and jumps back into decode, which turns it into a
 * refusal.
 */
#include "vexlo/nle/reels/png_check.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::nle::reels {

using vexlo::nle::saving::refuse;

namespace {

constexpr unsigned char kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

struct Source {
  std::string_view bytes;
  std::size_t at = 0;
  std::string error;
};

void on_error(png_structp png, png_const_charp message) {
  auto* source = static_cast<Source*>(png_get_error_ptr(png));
  source->error = message ? message : "PNG decode error";
  // libpng requires that an error callback does not return. The message is stored first because
  // the jump itself carries only an integer.
  std::longjmp(png_jmpbuf(png), 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, png_size_t length) {
  auto* source = static_cast<Source*>(png_get_io_ptr(png));
  // Since at never passes the size, this subtraction cannot wrap, whereas at + length could.
  if (source->bytes.size() - source->at < length) png_error(png, "Unexpected end of PNG data");
  std::memcpy(out, source->bytes.data() + source->at, length);
  source->at += length;
}

// One pass over the bytes: the header only, or the whole image with the
// decoder's limits. The decoded rows are dropped row by row.
Status decode(std::string_view bytes, bool whole, png_uint_32& width, png_uint_32& height) {
  Source source{bytes, 0, {}};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
  if (!png) return refuse("PNG decoder unavailable");
  png_infop info = png_create_info_struct(png);
  std::vector<png_byte> row;
  // Everything that lives across the jump is declared above it.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return refuse(source.error.empty() ? "PNG decode error" : source.error);
  }
  if (!info) png_error(png, "PNG decoder unavailable");
  png_set_read_fn(png, &source, on_read);
  if (whole) {
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_malloc_max(png, kDecodeAllocationLimit);
  }
  png_read_info(png, info);
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (whole) {
    png_set_expand(png);
    png_set_strip_16(png);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    row.resize(png_get_rowbytes(png, info));
    // An interlaced image takes seven passes over its rows, any other image one. The single row
    // buffer is overwritten each time.
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, row.data(), nullptr);
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return {};
}

}  // namespace

Status check_png_image(std::string_view bytes) {
  if (bytes.size() < 8 || bytes.size() > kMaxImageBytes || std::memcmp(bytes.data(), kSignature, 8) != 0)
    return refuse(std::string(kNotPngText));
  png_uint_32 width = 0, height = 0;
  VX_TRY(decode(bytes, false, width, height));
  // The width is widened before multiplying: 65536 by 65536 would wrap to 0 in 32 bits and pass
  // under the pixel cap.
  if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
      std::uint64_t{width} * height > kMaxImagePixels)
    return refuse(std::string(kTooLargeText));
  return decode(bytes, true, width, height);
}

}  // namespace vexlo::nle::reels
