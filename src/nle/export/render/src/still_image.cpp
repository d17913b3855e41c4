/*
 * Turns a still image file into a BGRA frame the compositor can draw. The file extension picks the
 * decoder, a recorded revision is checked against the file before its bytes are read, and the
 * decoded size must equal the authored one. Only then does the pixel conversion run, and each
 * refusal goes back to the caller as an error result.
 */
#include "still_image.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "vexlo/core/bounded_read.h"
#include "vexlo/media_probe/asset_probe.h"

namespace vexlo::nle::export_render {

using vexlo::media_probe::inspect_media_source_file;

namespace {

// 268,435,456 bytes (256 MiB), a bound on the encoded file as read, not on the decoded pixels.
constexpr std::uint64_t kStillImageFileLimit = 256ull << 20;

Error render_error(std::string message) { return make_error("D3D11_EXPORT_RENDER", std::move(message)); }

// The lambda takes unsigned char because std::tolower is undefined for negative values, which
// bytes above 127 can be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// "shot.PNG" gives "png"; a path without an extension gives an empty string, which the loader
// refuses.
std::string lower_extension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext;
}

}  // namespace

Result<BgraFrame> load_still_image(const StaticImageSource& source, bool premultiply) {
  const std::string ext = lower_extension(source.path);
  capture::ImageFormat format;
  if (ext == "png") format = capture::ImageFormat::Png;
  else if (ext == "jpg" || ext == "jpeg") format = capture::ImageFormat::Jpeg;
  else if (ext == "webp") format = capture::ImageFormat::Webp;
  else return render_error("D3D11 static image decoder supports PNG, JPEG and WebP sources only");
  // With no recorded hash the length is not compared either. Hex case is ignored in the hash
  // comparison.
  if (!source.partialSha256.empty()) {
    auto facts = inspect_media_source_file(source.path);
    if (!facts.ok()) return render_error("verify D3D11 static image source revision: " + facts.error().message);
    if (facts->byte_length != source.byteLength || lower(facts->partial_sha256) != lower(source.partialSha256))
      return render_error("D3D11 static image source changed after the project asset revision was authored");
  }
  auto bytes = fs::read_file_bounded(source.path, kStillImageFileLimit);
  if (!bytes.ok()) return render_error("decode D3D11 static image source: " + bytes.error().message);
  auto image = capture::decode_image_as(*bytes, format);
  if (!image.ok()) return render_error("decode D3D11 static image source: " + image.error().message);
  if (image->width != source.width || image->height != source.height)
    return render_error("D3D11 static image dimensions changed for owned asset revision (expected " +
                        std::to_string(source.width) + "x" + std::to_string(source.height) + ", got " +
                        std::to_string(image->width) + "x" + std::to_string(image->height) + ")");
  // Byte 3 of each four is alpha. Once all are 255, the conversion below leaves colours as they
  // were: 200 gives (200 * 255 + 127) / 255 = 200, so both modes can share it.
  if (!premultiply)
    for (std::size_t i = 3; i < image->pixels.size(); i += 4)
      if (image->pixels[i] != 255)
        return render_error("D3D11 static image alpha composition is not parity-proven; use CPU fallback");
  return premultiplied_bgra(*image);
}

BgraFrame premultiplied_bgra(const capture::RgbaImage& image) {
  BgraFrame out{image.width, image.height, std::vector<std::uint8_t>(image.pixels.size())};
  const std::uint8_t* in = image.pixels.data();
  std::uint8_t* o = out.pixels.data();
  // Steps over whole four-byte pixels, so the buffer length has to be a multiple of four.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    const unsigned a = in[i + 3];
    // Red and blue trade places here. Adding 127 rounds to the nearest value: colour 200 at alpha
    // 128 gives 25727 / 255 = 100, and alpha 0 gives 0.
    o[i] = std::uint8_t((in[i + 2] * a + 127) / 255);
    o[i + 1] = std::uint8_t((in[i + 1] * a + 127) / 255);
    o[i + 2] = std::uint8_t((in[i] * a + 127) / 255);
    o[i + 3] = std::uint8_t(a);
  }
  return out;
}

}  // namespace vexlo::nle::export_render
