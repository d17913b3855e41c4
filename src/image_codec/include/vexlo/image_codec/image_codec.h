#pragma once
// Still images in memory: 8-bit RGBA pixels, decoded from and encoded to
// PNG, JPEG and WebP file bytes, and decoded from GIF and TIFF.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"

namespace vexlo::capture {

// Rows top to bottom, 4 bytes a pixel (red, green, blue, alpha), no padding.
struct RgbaImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// A frozen monitor picture: shared, never changed once made, so readers
// take a reference instead of copying under a lock.
struct SharedRgba {
  std::uint32_t width = 0, height = 0;
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size() const { return std::size_t{width} * height * 4; }
};

// Decoders refuse a picture whose pixels would need more than this.
inline constexpr std::uint64_t kDecodeAllocationLimit = 512ull << 20;

// Decodes PNG, JPEG or WebP, telling them apart by their bytes alone.
// Errors carry the decoder's message.
Result<RgbaImage> decode_image(std::string_view bytes);
enum class ImageFormat : std::uint8_t { Png, Jpeg, Webp };
// The first picture of a GIF (on a transparent screen of the file's size)
// or of a TIFF file. Only the readers that take these formats call them.
Result<RgbaImage> decode_gif(std::string_view bytes);
Result<RgbaImage> decode_tiff(std::string_view bytes);
// Decodes in the given format only: bytes of another format are an error.
Result<RgbaImage> decode_image_as(std::string_view bytes, ImageFormat format);
// Resamples to exactly width x height: area averaging (bilinear when
// enlarging), or Lanczos for edits a user sizes by hand.
enum class ScaleFilter : std::uint8_t { Area, Lanczos };
Result<RgbaImage> scale_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height,
                             ScaleFilter filter = ScaleFilter::Area);

Result<std::string> encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
// Alpha is dropped by the caller's compositing; `rgb` is 3 bytes a pixel.
Result<std::string> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality);
Result<std::string> encode_webp_lossless(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

// Strict standard Base64: RFC 4648 alphabet, "=" padding required, no white
// space. The error message names the offending position. (Encoding is the
// core's `encode_base64`.)
Result<std::string> decode_base64_strict(std::string_view text);

}  // namespace vexlo::capture
