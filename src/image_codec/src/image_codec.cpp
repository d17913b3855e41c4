// PNG through libpng, JPEG through libjpeg(-turbo), WebP through libwebp.
#include "vexlo/image_codec/image_codec.h"

#include "vexlo/core/base64.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <csetjmp>
#include <cstring>

namespace vexlo::capture {
namespace {

// Converts between RGBA or RGB pixels in memory and PNG, JPEG and WebP bytes, and wraps the core's
// Base64 decoder. The public functions check sizes or pick a decoder, then hand over to a helper
// or directly to libwebp. libpng's writer and libjpeg report fatal errors through callbacks that
// must not return, so those helpers jump back to a setjmp point, clean up and return false with a
// message. Output strings and pixel buffers belong to their callers, so a jump does not skip their
// destructors.
constexpr const char* kImageError = "IMAGE";

// Used for decoding and encoding alike. Limiting each side first keeps the 64-bit product from
// wrapping.
Status check_size(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0) return make_error(kImageError, "the image has no pixels");
  if (width > 0xFFFFFFFFull / 4 || height > 0xFFFFFFFFull / 4 || width * height * 4 > kDecodeAllocationLimit)
    return make_error(kImageError, "the image exceeds the 512 MiB decoding limit");
  return {};
}

Result<RgbaImage> decode_png(std::string_view bytes) {
  png_image image;
  // libpng's simplified interface expects a zeroed structure with only the version filled in.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return make_error(kImageError, std::string("PNG: ") + image.message);
  // Set after the header is read, because that call fills in the file's own format. Palette, grey
  // and 16-bit files are converted to 8-bit RGBA by this request.
  image.format = PNG_FORMAT_RGBA;
  // Only the header has been read so far, so an oversized picture is refused before its pixels are
  // allocated.
  if (Status s = check_size(image.width, image.height); !s.ok()) {
    png_image_free(&image);
    return s.error();
  }
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, which is the layout of RgbaImage.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = std::string("PNG: ") + image.message;
    png_image_free(&image);
    return make_error(kImageError, message);
  }
  return out;
}

struct JpegError {
  // Must stay the first member: libjpeg holds a pointer to it, and jpeg_error_exit casts that
  // pointer back to the whole structure.
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which ends the process. Warnings do not come this way, so a
// damaged stream that libjpeg can still read gives a picture. The text is formatted before the
// jump, while the library's state is intact.
void jpeg_error_exit(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

// Kept free of C++ objects with destructors: the decoder leaves by longjmp.
bool decode_jpeg_into(std::string_view bytes, RgbaImage* out, char* message, std::size_t message_size) {
  jpeg_decompress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jpeg_error_exit;
  if (setjmp(error.jump)) {
    std::snprintf(message, message_size, "JPEG: %s", error.message);
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  // libjpeg reads straight from these bytes without copying, so they must stay valid until
  // decoding ends.
  jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&info, TRUE);
  // A libjpeg-turbo extension that writes four bytes a pixel with alpha 255. It must follow
  // jpeg_read_header, which sets a default output colour space, and precede jpeg_start_decompress.
  info.out_color_space = JCS_EXT_RGBA;
  if (!check_size(info.image_width, info.image_height).ok()) {
    std::snprintf(message, message_size, "JPEG: the image exceeds the 512 MiB decoding limit");
    jpeg_destroy_decompress(&info);
    return false;
  }
  out->width = info.image_width;
  out->height = info.image_height;
  out->pixels.resize(std::size_t{out->width} * out->height * 4);
  jpeg_start_decompress(&info);
  while (info.output_scanline < info.output_height) {
    // Each row is decoded directly into its final place; jpeg_read_scanlines advances
    // output_scanline, which ends the loop.
    JSAMPROW row = out->pixels.data() + std::size_t{info.output_scanline} * out->width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

Result<RgbaImage> decode_jpeg(std::string_view bytes) {
  RgbaImage out;
  // The extra 16 bytes leave room for the "JPEG: " prefix before a message of full length.
  char message[JMSG_LENGTH_MAX + 16] = {0};
  if (!decode_jpeg_into(bytes, &out, message, sizeof message)) return make_error(kImageError, message);
  return out;
}

Result<RgbaImage> decode_webp(std::string_view bytes) {
  int w = 0, h = 0;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (!WebPGetInfo(data, bytes.size(), &w, &h)) return make_error(kImageError, "WebP: the header is invalid");
  // The format's own limit is not enough here: 16383 x 16383 pixels would need about 1 GiB.
  VX_TRY(check_size(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)));
  RgbaImage out;
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(std::size_t{out.width} * out.height * 4);
  if (!WebPDecodeRGBAInto(data, bytes.size(), out.pixels.data(), out.pixels.size(), w * 4))
    return make_error(kImageError, "WebP: the image data is invalid");
  return out;
}

void png_write_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}
// Passing null instead would make libpng use its default flush, which treats the string pointer as
// a stdio file.
void png_flush_nothing(png_structp) {}
// libpng requires that an error handler never returns. The message goes into the caller's string
// first, because it may not outlast the jump.
void png_error_jump(png_structp png, png_const_charp message) {
  auto* text = static_cast<std::string*>(png_get_error_ptr(png));
  *text = message;
  png_longjmp(png, 1);
}

bool encode_png_into(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::string* out,
                     std::string* error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, png_error_jump, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // When info is null the setjmp is not reached, and the writer is destroyed without it. Errors
  // from the calls below land here a second time with a nonzero value.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, out, png_write_to_string, png_flush_nothing);
  // Speed over size: a screenshot is written while the user waits.
  png_set_compression_level(png, 1);
  // Allows libpng to choose a filter for every row, which helps make up for the low compression
  // level.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (std::uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + std::size_t{y} * width * 4));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool encode_jpeg_into(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality,
                      unsigned char** buffer, unsigned long* size, char* message, std::size_t message_size) {
  jpeg_compress_struct info;
  JpegError error;
  info.err = jpeg_std_error(&error.base);
  error.base.error_exit = jpeg_error_exit;
  if (setjmp(error.jump)) {
    std::snprintf(message, message_size, "JPEG: %s", error.message);
    jpeg_destroy_compress(&info);
    return false;
  }
  jpeg_create_compress(&info);
  // The buffer pointer starts as null, so libjpeg allocates the memory itself; the final address
  // and size are set when compression finishes.
  jpeg_mem_dest(&info, buffer, size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that must be set before this call, and the
  // quality after it, or the defaults would overwrite it.
  jpeg_set_defaults(&info);
  // libjpeg clamps the quality to 1 through 100, so 0 acts as 1. TRUE keeps the quantization
  // tables within baseline JPEG's 8-bit range.
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgb + std::size_t{info.next_scanline} * width * 3);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  return true;
}

}  // namespace

Result<RgbaImage> decode_image_as(std::string_view bytes, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: return decode_png(bytes);
    case ImageFormat::Jpeg: return decode_jpeg(bytes);
    case ImageFormat::Webp: return decode_webp(bytes);
  }
  // Reached when the value is not one of the enumerators, for example after a cast from a number.
  return make_error(kImageError, "the image format is not supported");
}

Result<RgbaImage> decode_image(std::string_view bytes) {
  // Each length test comes before the bytes are looked at, so short or empty input falls through
  // to the final error.
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0) return decode_png(bytes);
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xD8 &&
      static_cast<unsigned char>(bytes[2]) == 0xFF)
    return decode_jpeg(bytes);
  // Bytes 4 to 7 hold the RIFF chunk size, which plays no part in recognizing the format.
  if (bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP") return decode_webp(bytes);
  return make_error(kImageError, "the image format could not be determined");
}

Result<std::string> encode_png(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  VX_TRY(check_size(width, height));
  std::string out, error;
  // One byte a pixel, a quarter of the raw size, as a first guess: 1920 x 1080 reserves 2073600
  // bytes. The string still grows if the file is larger.
  out.reserve(std::size_t{width} * height);
  if (!encode_png_into(rgba, width, height, &out, &error))
    return make_error(kImageError, "PNG: " + (error.empty() ? std::string("encoder failure") : error));
  return out;
}

Result<std::string> encode_jpeg_rgb(const std::uint8_t* rgb, std::uint32_t width, std::uint32_t height, int quality) {
  VX_TRY(check_size(width, height));
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX + 16] = {0};
  const bool ok = encode_jpeg_into(rgb, width, height, quality, &buffer, &size, message, sizeof message);
  std::string out;
  if (ok) out.assign(reinterpret_cast<const char*>(buffer), size);
  // libjpeg allocated this with malloc, so it is released with free after the bytes are copied.
  std::free(buffer);
  if (!ok) return make_error(kImageError, message);
  return out;
}

Result<std::string> encode_webp_lossless(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height) {
  VX_TRY(check_size(width, height));
  // This limit also keeps the row stride of width * 4 well within an int below.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
    return make_error(kImageError, "WebP: the image is larger than 16383 pixels");
  WebPConfig config;
  WebPPicture picture;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&picture)) return make_error(kImageError, "WebP: library version mismatch");
  config.lossless = 1;
  config.method = 0;  // fastest; lossless either way
  // Keep the colour under fully transparent pixels: the file is the
  // picture, not an approximation of it.
  config.exact = 1;
  // Must be set before the import; otherwise libwebp would convert the pixels to YUV with reduced
  // colour resolution, and the result would no longer be lossless.
  picture.use_argb = 1;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  if (!WebPPictureImportRGBA(&picture, rgba, static_cast<int>(width * 4))) {
    WebPPictureFree(&picture);
    return make_error(kImageError, "WebP: out of memory");
  }
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool ok = WebPEncode(&config, &picture) != 0;
  const int error = picture.error_code;
  // The encoded bytes are in the writer's own memory, so the picture can go before they are copied
  // out.
  WebPPictureFree(&picture);
  std::string out;
  if (ok) out.assign(reinterpret_cast<const char*>(writer.mem), writer.size);
  // Runs on success and failure alike, since a failed encode may already have written some output.
  WebPMemoryWriterClear(&writer);
  if (!ok) return make_error(kImageError, "WebP: encoder failure " + std::to_string(error));
  return out;
}

Result<std::string> decode_base64_strict(std::string_view text) {
  // The namespace is needed: the bare name would call this function again. The core's message is
  // kept, while the error code becomes this module's own.
  auto bytes = vexlo::decode_base64_strict(text);
  if (!bytes.ok()) return make_error(kImageError, bytes.error().message);
  return std::move(*bytes);
}

}  // namespace vexlo::capture
