#include "person_matte.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "filter_kernels.h"
#include "json_read.h"
#include "row_bands.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle {

using namespace jsonread;

namespace {

Error matte_error(std::string message) { return route_refusal(std::move(message)); }

float mask_luma(const BgraFrame& mask, float u, float v) {
  const float x = u * float(mask.width) - 0.5f, y = v * float(mask.height) - 0.5f;
  const float fx = std::floor(x), fy = std::floor(y), ax = x - fx, ay = y - fy;
  const auto luma = [&](int px, int py) {
    px = std::clamp(px, 0, int(mask.width) - 1);
    py = std::clamp(py, 0, int(mask.height) - 1);
    const std::uint8_t* p = &mask.pixels[(std::size_t(py) * mask.width + px) * 4];
    return (p[2] * 0.2126f + p[1] * 0.7152f + p[0] * 0.0722f) / 255.0f;
  };
  const int x0 = int(fx), y0 = int(fy);
  const float top = luma(x0, y0) + (luma(x0 + 1, y0) - luma(x0, y0)) * ax;
  const float bottom = luma(x0, y0 + 1) + (luma(x0 + 1, y0 + 1) - luma(x0, y0 + 1)) * ax;
  return top + (bottom - top) * ay;
}

float choke(float m, float threshold) {
  return threshold > 0 ? std::clamp((m - threshold) / (1 - threshold), 0.0f, 1.0f) : m;
}

}  // namespace

// One reading of the matte's parameters for both export routes.
Result<std::optional<PersonMatte>> read_person_matte_effect(const json::Value& clip) {
  auto read = read_person_matte_settings(clip);
  if (!read.ok()) return matte_error(read.error().message);
  if (!*read) return std::optional<PersonMatte>{};
  return std::optional<PersonMatte>{PersonMatte{(*read)->mask_asset_id, (*read)->feather, (*read)->choke,
                                                (*read)->invert}};
}

Result<std::optional<PersonMattePlan>> plan_person_matte(const json::Value& document, const json::Value& clip) {
  VX_ASSIGN_OR_RETURN(std::optional<PersonMatte> matte, read_person_matte_effect(clip));
  if (!matte) return std::optional<PersonMattePlan>{};
  const json::Value* asset = path(&document, "assets", matte->maskAssetId);
  if (asset == nullptr) return matte_error("Person matte mask asset does not exist");
  if (!text_is(member(asset, "kind"), "video")) return matte_error("Person matte mask must be a video asset");
  std::string codec = text_or(member(asset, "codec"), "");
  std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The tracking panel writes its mattes as JPEG pictures in an MP4; an
  // H.264 mask comes from elsewhere. The mask is read for its luma alone.
  if (codec != "h264" && codec != "avc1" && codec != "avc" && codec != "mjpeg")
    return matte_error("Vaderaziz decodes person matte masks as H.264 or JPEG only, found " + codec);
  auto file = resolve_export_asset_path(document, matte->maskAssetId);
  if (!file.ok()) return matte_error(file.error().message);
  const auto width = as_unsigned(member(asset, "width"));
  if (!width || *width < 1 || *width > UINT32_MAX) return matte_error("Person matte mask width is unknown");
  const auto height = as_unsigned(member(asset, "height"));
  if (!height || *height < 1 || *height > UINT32_MAX) return matte_error("Person matte mask height is unknown");
  return std::optional<PersonMattePlan>{PersonMattePlan{*file, matte->feather, matte->choke,
                                                        static_cast<std::uint32_t>(*width),
                                                        static_cast<std::uint32_t>(*height), matte->invert}};
}

BgraFrame apply_person_matte(const BgraFrame& source, const BgraFrame& mask, bool invert, float sigma,
                             float threshold) {
  const int w = int(source.width), h = int(source.height);
  std::vector<float> m(std::size_t(w) * h);
  for_each_row(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      float v = std::clamp(mask_luma(mask, (x + 0.5f) / float(w), (y + 0.5f) / float(h)), 0.0f, 1.0f);
      if (invert) v = 1 - v;
      m[std::size_t(y) * w + x] = sigma > 0 ? v : choke(v, threshold);
    }
  });
  if (sigma > 0) m = gaussian_pass(gaussian_pass(m, 1, w, h, sigma, false), 1, w, h, sigma, true);
  BgraFrame out = source;
  for_each_row(h, [&](int y) {
    for (int x = 0; x < w; ++x) {
      const float k = sigma > 0 ? choke(m[std::size_t(y) * w + x], threshold) : m[std::size_t(y) * w + x];
      std::uint8_t& a = out.pixels[(std::size_t(y) * w + x) * 4 + 3];
      a = static_cast<std::uint8_t>(std::lround(std::clamp(a / 255.0f * k, 0.0f, 1.0f) * 255));
    }
  });
  return out;
}

}  // namespace vexlo::nle
