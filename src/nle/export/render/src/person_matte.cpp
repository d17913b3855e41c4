#include "person_matte.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "filter_kernels.h"
#include "row_bands.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/plan/export_inputs.h"
#include "vexlo/nle/export/plan/source_filters.h"

namespace vexlo::nle::export_render {

using vexlo::nle::export_plan::read_person_matte_settings;
using vexlo::nle::export_plan::resolve_export_asset_path;

namespace {

Error matte_error(std::string message) { return route_refusal(std::move(message)); }

// The mask's luma, pixel by pixel, as the bilinear reading weighs it.
std::vector<float> mask_lumas(const BgraFrame& mask) {
  std::vector<float> lumas(std::size_t(mask.width) * mask.height);
  for (std::size_t i = 0; i < lumas.size(); ++i) {
    const std::uint8_t* p = &mask.pixels[i * 4];
    lumas[i] = (p[2] * 0.2126f + p[1] * 0.7152f + p[0] * 0.0722f) / 255.0f;
  }
  return lumas;
}

// Where one output column (or row) reads the mask: its two clamped
// neighbours and the weight of the second, the same for every row (or
// column) of the picture.
struct MaskTap {
  int first, second;
  float weight;
};

std::vector<MaskTap> mask_taps(int out_size, std::uint32_t mask_size) {
  std::vector<MaskTap> taps(std::size_t(std::max(out_size, 0)));
  for (int i = 0; i < out_size; ++i) {
    const float t = (i + 0.5f) / float(out_size) * float(mask_size) - 0.5f;
    const float ft = std::floor(t);
    const int t0 = int(ft), last = int(mask_size) - 1;
    taps[std::size_t(i)] = {std::clamp(t0, 0, last), std::clamp(t0 + 1, 0, last), t - ft};
  }
  return taps;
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

Result<std::optional<PersonMattePlan>> plan_person_matte(const json::Value& document, const Document& view,
                                                         const json::Value& clip) {
  VX_ASSIGN_OR_RETURN(std::optional<PersonMatte> matte, read_person_matte_effect(clip));
  if (!matte) return std::optional<PersonMattePlan>{};
  const auto found = view.assets.find(matte->maskAssetId);
  if (found == view.assets.end()) return matte_error("Person matte mask asset does not exist");
  const Asset& asset = found->second;
  if (asset.kind != "video") return matte_error("Person matte mask must be a video asset");
  std::string codec = asset.codec;
  std::transform(codec.begin(), codec.end(), codec.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  // The tracking panel writes its mattes as JPEG pictures in an MP4; an
  // H.264 mask comes from elsewhere. The mask is read for its luma alone.
  if (codec != "h264" && codec != "avc1" && codec != "avc" && codec != "mjpeg")
    return matte_error("Vaderaziz decodes person matte masks as H.264 or JPEG only, found " + codec);
  auto file = resolve_export_asset_path(document, matte->maskAssetId);
  if (!file.ok()) return matte_error(file.error().message);
  if (!asset.width || *asset.width < 1) return matte_error("Person matte mask width is unknown");
  if (!asset.height || *asset.height < 1) return matte_error("Person matte mask height is unknown");
  return std::optional<PersonMattePlan>{PersonMattePlan{*file, matte->feather, matte->choke,
                                                        *asset.width, *asset.height, matte->invert}};
}

BgraFrame apply_person_matte(const BgraFrame& source, const BgraFrame& mask, bool invert, float sigma,
                             float threshold) {
  const int w = int(source.width), h = int(source.height);
  std::vector<float> m(std::size_t(w) * h);
  // The mask's lumas and each column's and row's taps once: every pixel's
  // reading is then the same arithmetic on the same values.
  const std::vector<float> lumas = mask_lumas(mask);
  const std::vector<MaskTap> columns = mask_taps(w, mask.width), rows = mask_taps(h, mask.height);
  for_each_row(h, [&](int y) {
    const MaskTap& r = rows[std::size_t(y)];
    const float* upper = &lumas[std::size_t(r.first) * mask.width];
    const float* lower = &lumas[std::size_t(r.second) * mask.width];
    for (int x = 0; x < w; ++x) {
      const MaskTap& c = columns[std::size_t(x)];
      const float top = upper[c.first] + (upper[c.second] - upper[c.first]) * c.weight;
      const float bottom = lower[c.first] + (lower[c.second] - lower[c.first]) * c.weight;
      float v = std::clamp(top + (bottom - top) * r.weight, 0.0f, 1.0f);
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
      a = round_to_byte(std::clamp(kByteFloats[a] * k, 0.0f, 1.0f) * 255);
    }
  });
  return out;
}

}  // namespace vexlo::nle::export_render
