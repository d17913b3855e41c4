// Our cursor artwork, drawn once from shapes in "shape units" (logical
// pixels at scale 1) with 4 x 4 samples per raster pixel, then stored as
// its document so the route reads every style the same way.
#include "cursor_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/json.h"

namespace vexlo::nle {

namespace {

struct Spec {
  const char* style;
  double authored_scale;
  std::uint32_t size;
  float x, y, w, h;
  double max_blur;
};

constexpr std::array<Spec, 4> kSpecs{{
    {"sleek", 1.45, 204, -13.046f, -10.958f, 50.8f, 50.8f, 0.5},
    {"system", 1.25, 184, -10.25f, -9.5f, 46, 46, 2},
    {"crosshair", 2, 576, -55.44f, -53.76f, 144, 144, 1},
    {"vexlo", 2.5, 304, -18.8f, -15.2f, 76, 76, 2},
}};

const Spec* find_spec(std::string_view style) {
  for (const Spec& s : kSpecs)
    if (style == s.style) return &s;
  return nullptr;
}

struct P {
  double x, y;
};

// Signed distance to a closed polygon: negative inside.
double polygon_distance(const std::vector<P>& v, P p) {
  double d = (p.x - v[0].x) * (p.x - v[0].x) + (p.y - v[0].y) * (p.y - v[0].y);
  double sign = 1;
  for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
    const P e{v[j].x - v[i].x, v[j].y - v[i].y}, w{p.x - v[i].x, p.y - v[i].y};
    const double t = std::clamp((w.x * e.x + w.y * e.y) / (e.x * e.x + e.y * e.y), 0.0, 1.0);
    const P b{w.x - e.x * t, w.y - e.y * t};
    d = std::min(d, b.x * b.x + b.y * b.y);
    const bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
    if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) sign = -sign;
  }
  return sign * std::sqrt(d);
}

struct Rgba {
  double r, g, b, a;
};

const std::vector<P> kArrow{{0, 0}, {0, 17}, {4.2, 13.2}, {7, 19.5}, {9.6, 18.4}, {6.9, 12.3}, {12, 12.3}};

// The colour of one sample at a shape-unit position.
Rgba shade(std::string_view style, P p) {
  if (style == "crosshair") {
    const double arm = std::min(std::max(std::abs(p.x), std::abs(p.y)) < 3 ? 1e9 : 0.0, 1e9);
    const double bar = std::min(std::max(std::abs(p.x) - 0.8, std::abs(p.y) - 18), std::max(std::abs(p.y) - 0.8, std::abs(p.x) - 18));
    const double ring = std::abs(std::hypot(p.x, p.y) - 7) - 0.8;
    const double shape = std::max(std::min(bar, ring), -arm);
    if (shape <= 0) return {0.07, 0.08, 0.10, 1};
    if (shape <= 1.2) return {1, 1, 1, 1};
    return {0, 0, 0, 0};
  }
  const double d = polygon_distance(kArrow, p);
  Rgba fill{0.11, 0.11, 0.12, 1}, edge{1, 1, 1, 1};
  if (style == "system") std::swap(fill, edge);
  if (style == "vexlo") fill = {0.18, 0.43, 0.96, 1};
  if (d <= 0) return fill;
  if (d <= 1.3) return edge;
  // A soft shadow below and right of the pointer.
  const double s = polygon_distance(kArrow, {p.x - 0.8, p.y - 1.2});
  if (s <= 2) return {0, 0, 0, 0.25 * (1 - std::max(s, 0.0) / 2)};
  return {0, 0, 0, 0};
}

std::string draw_document(const Spec& spec) {
  const std::uint32_t n = spec.size;
  std::string pixels(std::size_t(n) * n * 4, '\0');
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double lx = spec.x + (i + (sx + 0.5) / 4) / 4, ly = spec.y + (j + (sy + 0.5) / 4) / 4;
          const Rgba c = shade(spec.style, {lx / spec.authored_scale, ly / spec.authored_scale});
          sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
        }
      const auto byte = [](double v) { return static_cast<char>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
      char* out = &pixels[(std::size_t(j) * n + i) * 4];
      if (sum.a > 0) {
        out[0] = byte(sum.r / sum.a);
        out[1] = byte(sum.g / sum.a);
        out[2] = byte(sum.b / sum.a);
      }
      out[3] = byte(sum.a / 16);
    }
  const json::Value doc{{"version", 1},
                        {"style", spec.style},
                        {"authoredScale", spec.authored_scale},
                        {"pixelRatio", 4},
                        {"width", n},
                        {"height", n},
                        {"logicalRect", {{"x", spec.x}, {"y", spec.y}, {"width", spec.w}, {"height", spec.h}}},
                        {"rgbaBase64", encode_base64(pixels)}};
  return json::to_compact(doc);
}

Error unsupported() { return make_error("D3D11_EXPORT_RENDER", "unsupported exact cursor raster ABI metadata"); }

}  // namespace

bool cursor_raster_contract_holds(std::string_view style, double scale, double output_scale, double motion_blur) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return false;
  if (!std::isfinite(scale) || scale < 0.5 || scale > 10) return false;
  if (!std::isfinite(output_scale) || output_scale < 0.1 || output_scale > 4) return false;
  return motion_blur >= 0 && motion_blur <= spec->max_blur;
}

Result<std::string> cursor_raster_document(std::string_view style) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return unsupported();
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> documents;
  const std::lock_guard<std::mutex> guard(lock);
  auto at = documents.find(style);
  if (at == documents.end()) at = documents.emplace(std::string(style), draw_document(*spec)).first;
  return at->second;
}

Result<CursorRaster> cursor_raster_metadata(std::string_view style) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return unsupported();
  CursorRaster r;
  r.style = spec->style;
  r.authoredScale = spec->authored_scale;
  r.width = r.height = spec->size;
  r.rectX = spec->x;
  r.rectY = spec->y;
  r.rectWidth = spec->w;
  r.rectHeight = spec->h;
  return r;
}

Result<CursorRaster> load_cursor_raster(std::string_view style) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return unsupported();
  VX_ASSIGN_OR_RETURN(std::string text, cursor_raster_document(style));
  auto parsed = json::parse_value(text);
  if (!parsed.ok()) return make_error("D3D11_EXPORT_RENDER", "decode exact cursor raster ABI: " + parsed.error().message);
  const json::Value& doc = *parsed;
  CursorRaster r;
  try {
    if (doc.at("version").get<std::uint32_t>() != 1) return unsupported();
    r.style = doc.at("style").get<std::string>();
    r.authoredScale = doc.at("authoredScale").get<double>();
    r.pixelRatio = doc.at("pixelRatio").get<std::uint32_t>();
    r.width = doc.at("width").get<std::uint32_t>();
    r.height = doc.at("height").get<std::uint32_t>();
    const json::Value& rect = doc.at("logicalRect");
    r.rectX = rect.at("x").get<float>();
    r.rectY = rect.at("y").get<float>();
    r.rectWidth = rect.at("width").get<float>();
    r.rectHeight = rect.at("height").get<float>();
  } catch (const std::exception& e) {
    return make_error("D3D11_EXPORT_RENDER", std::string("decode exact cursor raster ABI: ") + e.what());
  }
  if (r.style != style || r.pixelRatio != 4 || r.width == 0 || r.height == 0 ||
      std::abs(r.authoredScale - spec->authored_scale) > 1e-9)
    return unsupported();
  auto bytes = capture::decode_base64_strict(doc.at("rgbaBase64").get<std::string>());
  if (!bytes.ok()) return make_error("D3D11_EXPORT_RENDER", "decode exact cursor RGBA: " + bytes.error().message);
  if (bytes->size() != std::size_t(r.width) * r.height * 4)
    return make_error("D3D11_EXPORT_RENDER", "exact cursor raster byte length is invalid");
  r.rgba.assign(bytes->begin(), bytes->end());
  return r;
}

}  // namespace vexlo::nle
