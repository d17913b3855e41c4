/*
 * Works out which still picture, if any, stands behind a clip. The clip's first enabled background
 * effect leads either to a numbered preset, which is read and decoded from the installed folder,
 * or to an image asset, whose size and fingerprint are taken from the project document. Both ways
 * end in a StaticImageSource carrying the blur. An empty optional means that no image background
 * applies, while a refusal means that one was asked for and cannot be used. cover_crop is separate
 * arithmetic that fits a picture to a raster.
 */
#include "image_background.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/lenient_records.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/rules.h"
#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/media_probe/asset_probe.h"
#include "vexlo/nle/resources/app_resources.h"

namespace vexlo::nle::export_render {

using vexlo::media_probe::inspect_media_source_file;
using vexlo::nle::resources::program_folder;
using vexlo::nle::export_plan::preset_background_file_name;

namespace {

// Points into the stored value instead of copying it, so the result must not outlive the
// parameters. A missing key and a value that is not a string both give null.
const std::string* text_parameter(const ParameterMap& parameters, std::string_view key) {
  const json::Value* value = find_parameter(parameters, key);
  return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}
bool text_parameter_is(const ParameterMap& parameters, std::string_view key, std::string_view text) {
  const std::string* value = text_parameter(parameters, key);
  return value != nullptr && *value == text;
}

constexpr std::string_view kPresetPrefix = "preset-image:";
// The last valid number, not a count: resolve_preset accepts 0 to 34 inclusive.
constexpr std::uint64_t kLastPreset = 34;
constexpr std::uint64_t kPresetFileLimit = 256ull << 20;

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 would be where char is signed.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// Digits after the prefix, one leading "+" allowed.
std::optional<std::uint64_t> preset_number(const std::string& value) {
  // At least one character must follow the prefix, so "preset-image:" alone is no preset.
  if (value.size() < kPresetPrefix.size() + 1 || !value.starts_with(kPresetPrefix)) return std::nullopt;
  std::string_view rest = std::string_view(value).substr(kPresetPrefix.size());
  if (rest.starts_with('+')) rest.remove_prefix(1);
  std::uint64_t n = 0;
  // The whole rest must be digits that fit 64 bits: "preset-image:+7" gives 7, while "7x" stops
  // before the end, "++7" fails on the second sign and a too large number sets ec. Each of these
  // yields nullopt, which sends the caller on to the asset id.
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (rest.empty() || ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return n;
}

// Judges by the extension alone, whatever its case, so "photo.JPG" is Jpeg. The file is not
// opened.
std::optional<capture::ImageFormat> format_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = lower(ext);
  if (ext == "png") return capture::ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg") return capture::ImageFormat::Jpeg;
  if (ext == "webp") return capture::ImageFormat::Webp;
  return std::nullopt;
}

// Only the folder installed beside the program: a build never reads its
// source tree at run time.
Result<StaticImageSource> resolve_preset(std::uint64_t n, double blur) {
  // This check has to come first: the file name below is dereferenced without a test and relies on
  // each number up to kLastPreset having one.
  if (n > kLastPreset) return route_refusal("D3D11 image background preset " + std::to_string(n) + " does not exist");
  const std::string name = *preset_background_file_name(n);
  const std::optional<std::filesystem::path> folder = program_folder();
  std::error_code ec;
  // With the error_code overload a file system error counts as a missing preset instead of
  // throwing.
  if (!folder || !std::filesystem::is_regular_file(*folder / "presentation-backgrounds" / name, ec))
    return route_refusal("D3D11 presentation image preset is missing");
  const std::string file = (*folder / "presentation-backgrounds" / name).string();
  auto bytes = fs::read_file_bounded(file, kPresetFileLimit);
  if (!bytes.ok()) return route_refusal("probe D3D11 presentation image preset: " + bytes.error().message);
  // A preset has no asset record, so its size comes from decoding the picture. Dereferencing
  // format_of relies on preset names ending in a supported extension.
  auto image = capture::decode_image_as(*bytes, *format_of(file));
  if (!image.ok()) return route_refusal("probe D3D11 presentation image preset: " + image.error().message);
  // The byte length and partial hash come from a separate look at the file, after the decode has
  // succeeded.
  auto facts = inspect_media_source_file(file);
  if (!facts.ok()) return route_refusal("fingerprint D3D11 presentation image preset: " + facts.error().message);
  return StaticImageSource{file, image->width, image->height, facts->byte_length, facts->partial_sha256, blur};
}

}  // namespace

// Checks the document's record without decoding the picture, so the returned size, length and
// digest are the stored ones. The first failed check decides the refusal, and those that pass
// RefusedThing::Media mark the media as what was refused.
Result<StaticImageSource> resolve_owned_image_background(const json::Value& document, const std::string& asset_id,
                                                         double blur) {
  const json::Value* value = lenient_asset_value(document, asset_id);
  if (value == nullptr) return route_refusal("D3D11 static image background asset is missing", RefusedThing::Media);
  const LenientAssetFile asset = lenient_asset_file(*value);
  if (asset.kind != "image") return route_refusal("D3D11 static image background asset must be an image");
  if (asset.media.offline) return route_refusal("D3D11 static image background asset is offline", RefusedThing::Media);
  const std::optional<std::string>& file = asset.media.path;
  if (!file) return route_refusal("D3D11 static image background asset has no path");
  std::error_code ec;
  if (!std::filesystem::exists(*file, ec)) return route_refusal("D3D11 static image background asset is offline", RefusedThing::Media);
  if (!format_of(*file)) return route_refusal("D3D11 static image decoder supports PNG, JPEG and WebP sources only", RefusedThing::Media);
  const std::optional<std::uint64_t>& width = asset.width;
  // The upper bound guards the narrowing to 32 bits at the end: a width of 4294967296 would
  // otherwise become 0.
  if (!width || *width < 1 || *width > UINT32_MAX) return route_refusal("D3D11 static image background width is invalid");
  const std::optional<std::uint64_t>& height = asset.height;
  if (!height || *height < 1 || *height > UINT32_MAX)
    return route_refusal("D3D11 static image background height is invalid");
  const std::optional<std::uint64_t>& length = asset.byteLength;
  if (!length) return route_refusal("D3D11 static image background byte length is missing", RefusedThing::Media);
  const std::optional<std::string>& digest = asset.partialSha256;
  if (!digest || digest->empty()) return route_refusal("D3D11 static image background fingerprint is missing", RefusedThing::Media);
  return StaticImageSource{*file, std::uint32_t(*width), std::uint32_t(*height), *length, *digest, blur};
}

Result<std::optional<StaticImageSource>> resolve_static_image_background(const json::Value& document,
                                                                         const json::Value& clip) {
  // The effect and parameter references below point into this vector, so it has to stay alive for
  // the whole function.
  const std::vector<Effect> effects = lenient_clip_effects(clip);
  const Effect* effect = first_enabled_of_kind(effects, "background");
  if (effect == nullptr) return std::optional<StaticImageSource>();
  const ParameterMap& parameters = effect->parameters;
  // An effect switched off by its own parameter, or of another background type, is not an error.
  // Leaving here also keeps its blur and keyframes from being checked.
  if (parameter_is_bool(parameters, "enabled", false) || !text_parameter_is(parameters, "backgroundType", "image"))
    return std::optional<StaticImageSource>();
  // Any JSON number is the blur as written, so one beyond the range is
  // refused rather than replaced by the default.
  const json::Value* blur_value = find_parameter(parameters, "backgroundBlur");
  const double blur = blur_value != nullptr && blur_value->is_number()
                          ? blur_value->get<double>()
                          : effect_parameter("background", "backgroundBlur").number;
  // Both 0 and 8 are allowed. The finite test is needed because NaN would pass the two
  // comparisons.
  if (!std::isfinite(blur) || blur < 0 || blur > 8) return route_refusal("D3D11 static image background blur is invalid");
  if (!effect->keyframes.empty()) return route_refusal("D3D11 static image background animation is not implemented");
  // A valid preset number wins over any asset id. Other text here is ignored and the asset id must
  // then be present.
  if (const std::string* value = text_parameter(parameters, "backgroundValue"))
    if (const auto n = preset_number(*value)) {
      VX_ASSIGN_OR_RETURN(StaticImageSource preset, resolve_preset(*n, blur));
      return std::optional<StaticImageSource>(std::move(preset));
    }
  const std::string* asset_id = text_parameter(parameters, "backgroundAssetId");
  if (asset_id == nullptr || asset_id->empty())
    return route_refusal("D3D11 static image background requires an owned asset id");
  VX_ASSIGN_OR_RETURN(StaticImageSource owned, resolve_owned_image_background(document, *asset_id, blur));
  return std::optional<StaticImageSource>(std::move(owned));
}

// Compares the raster's aspect a with the texture's aspect b and trims the texture along one axis
// only. A 2000 x 1000 texture on a 1000 x 1000 raster has a = 1 and b = 2, giving {0.25, 0, 0.5,
// 1}, the middle half of its width. A 1000 x 1000 texture on a 2000 x 1000 raster gives {0, 0.25,
// 1, 0.5}. Equal aspects keep the full texture. The sizes must be above zero, since they are
// divisors.
Float4 cover_crop(double tw, double th, double width, double height) {
  const double a = width / height, b = tw / th;
  if (a < b) return {float((1 - a / b) / 2), 0, float(a / b), 1};
  return {0, float((1 - b / a) / 2), 1, float(b / a)};
}

}  // namespace vexlo::nle::export_render
