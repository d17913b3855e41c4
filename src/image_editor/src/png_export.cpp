/*
 * Checks a PNG data URL and decodes it to both its original bytes and its pixels, then derives a
 * name and a destination for the file and writes the bytes it is given without encoding again.
 * Limits on the payload and on the image keep an export bounded, and failures share one error
 * code, so callers tell them apart by message.
 */
#include "vexlo/image_editor/png_export.h"

#include "utf8_text.h"
#include "vexlo/core/durable_write.h"
#include "vexlo/core/text.h"

namespace vexlo::image_editor {
namespace {

constexpr const char* kPngExportError = "EDITOR_PNG_ERROR";

Error png_error(std::string text) { return make_error(kPngExportError, std::move(text)); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

Result<DecodedEditorPng> decode_editor_png_data_url(std::string_view data_url) {
  if (data_url.substr(0, kPngDataUrlPrefix.size()) != kPngDataUrlPrefix)
    return png_error("Editor export must be a PNG data URL");
  const std::string_view payload = data_url.substr(kPngDataUrlPrefix.size());
  // The base64 text is measured before decoding, so an oversized payload costs no decoding work.
  if (payload.size() > kPngPayloadLimit) return png_error("Editor PNG exceeds the export limit");
  auto bytes = capture::decode_base64_strict(payload);
  if (!bytes.ok()) return png_error("Editor PNG is not valid base64: " + bytes.error().message);
  auto image = capture::decode_image_as(*bytes, capture::ImageFormat::Png);
  if (!image.ok()) return png_error("Editor PNG could not be decoded: " + image.error().message);
  // The product is taken in 64 bits so that two large sides cannot wrap it round to a small one.
  if (image->width > kPngSideLimit || image->height > kPngSideLimit ||
      std::uint64_t{image->width} * image->height > kPngPixelLimit)
    return png_error("Editor PNG dimensions exceed the export limit");
  return DecodedEditorPng{std::move(bytes).value(), std::move(image).value()};
}

// Example: "C:\shots\a:b.final.jpg" loses its folders and last extension, then the colon is
// replaced, giving "a-b.final.png".
std::string proposed_png_file_name(std::string_view suggested_name) {
  std::string_view name = suggested_name;
  if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos) name = name.substr(slash + 1);
  // The last extension goes; a name that is only a leading dot keeps it.
  if (const auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  // Stays empty for text that is not NUL-free UTF-8, which then takes the default name, as a blank
  // name does.
  std::string stem;
  if (name != ".." && is_nul_free_utf8(name)) {
    for (char c : name) stem += std::string_view("\"*/:<>?\\|").find(c) == std::string_view::npos ? c : '-';
    while (!stem.empty() && is_blank(stem.back())) stem.pop_back();
    std::size_t lead = 0;
    while (lead < stem.size() && is_blank(stem[lead])) ++lead;
    stem.erase(0, lead);
  }
  if (stem.empty()) stem = kDefaultPngName;
  return stem + ".png";
}

std::filesystem::path png_destination(const std::filesystem::path& chosen) {
  const std::string extension = chosen.extension().string();
  // The size test keeps substr(1) in range: on a path without an extension it would throw.
  if (extension.size() > 1 && equals_ascii_case_insensitive(std::string_view(extension).substr(1), "png"))
    return chosen;
  std::filesystem::path out = chosen;
  out.replace_extension("png");
  return out;
}

Status write_editor_png(const std::filesystem::path& path, std::string_view png) {
  auto written = durable_write_file_message(path, png);
  if (!written.ok()) return png_error("Could not save the editor PNG: " + written.error().message);
  return {};
}

}  // namespace vexlo::image_editor
