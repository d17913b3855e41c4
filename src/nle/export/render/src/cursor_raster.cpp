// Our cursor artwork: each style's vector drawing of the subtitle file
// (its path, colours, border, blur and hotspot) drawn once at the raster's
// authored scale with 4 x 4 samples per raster pixel, then stored as its
// document so the route reads every style the same way. The preview and
// the exact export sample these rasters, the graph export burns in the
// drawings themselves: one cursor on every route.
#include "vexlo/core/decimal_text.h"
#include "cursor_raster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "vexlo/image_codec/image_codec.h"
#include "vexlo/core/base64.h"
#include "vexlo/core/json.h"
#include "vexlo/core/json_fields.h"
#include "vexlo/nle/subtitles/cursor_presets.h"

namespace vexlo::nle::export_render {

using vexlo::nle::subtitles::CursorPreset;
using vexlo::nle::subtitles::cursor_preset;
using vexlo::nle::subtitles::cursor_style_has_shadow;
using vexlo::nle::subtitles::kCursorAccentColour;
using vexlo::nle::subtitles::kCursorAccentPath;
using vexlo::nle::subtitles::kCursorPathScale;
using vexlo::nle::subtitles::kCursorShadowBlur;
using vexlo::nle::subtitles::kCursorShadowColour;
using vexlo::nle::subtitles::kCursorShadowOffsetX;
using vexlo::nle::subtitles::kCursorShadowOffsetY;
using vexlo::nle::subtitles::kCursorShadowOpacity;

namespace raster_document {

// The raster document a style's pixels travel in between the drawing and
// the compositor: one table writes it and reads it back.
struct RasterRect {
  double x = 0, y = 0, width = 0, height = 0;  // logical pixels from the hotspot
};
struct RasterDocument {
  std::uint32_t version = 0;
  std::string style;
  double authoredScale = 0;
  std::uint32_t pixelRatio = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  RasterRect logicalRect;
  std::string rgbaBase64;
};

constexpr auto kRasterRectFields = [](auto& r, auto&& field) {
  field("x", r.x, json::Absent::Fails);
  field("y", r.y, json::Absent::Fails);
  field("width", r.width, json::Absent::Fails);
  field("height", r.height, json::Absent::Fails);
};
constexpr auto kRasterDocumentFields = [](auto& r, auto&& field) {
  field("version", r.version, json::Absent::Fails);
  field("style", r.style, json::Absent::Fails);
  field("authoredScale", r.authoredScale, json::Absent::Fails);
  field("pixelRatio", r.pixelRatio, json::Absent::Fails);
  field("width", r.width, json::Absent::Fails);
  field("height", r.height, json::Absent::Fails);
  field("logicalRect", r.logicalRect, json::Absent::Fails);
  field("rgbaBase64", r.rgbaBase64, json::Absent::Fails);
};

Status read_json(const json::Node& node, RasterRect& out) {
  return json::read_record("CursorRasterRect", node, out, kRasterRectFields);
}
void write_json(const RasterRect& rect, json::Writer& w) { json::write_record(rect, w, kRasterRectFields); }
Status read_json(const json::Node& node, RasterDocument& out) {
  return json::read_record("CursorRasterDocument", node, out, kRasterDocumentFields);
}

}  // namespace raster_document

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
  double r, g, b, a;  // premultiplied
};

// A closed path of the subtitle drawings' language ("m", "l" and "b" with
// three points), its curves cut into short lines.
std::vector<P> flatten_path(std::string_view path) {
  std::vector<P> out;
  std::vector<double> numbers;
  char command = 0;
  P pen{0, 0};
  const auto flush = [&] {
    for (std::size_t i = 0; command == 'b' && i + 6 <= numbers.size(); i += 6) {
      const P a = pen, b{numbers[i], numbers[i + 1]}, c{numbers[i + 2], numbers[i + 3]}, d{numbers[i + 4], numbers[i + 5]};
      for (int k = 1; k <= 12; ++k) {
        const double t = k / 12.0, u = 1 - t;
        out.push_back({u * u * u * a.x + 3 * u * u * t * b.x + 3 * u * t * t * c.x + t * t * t * d.x,
                       u * u * u * a.y + 3 * u * u * t * b.y + 3 * u * t * t * c.y + t * t * t * d.y});
      }
      pen = d;
    }
    for (std::size_t i = 0; command != 'b' && i + 2 <= numbers.size(); i += 2) {
      pen = {numbers[i], numbers[i + 1]};
      out.push_back(pen);
    }
    numbers.clear();
  };
  std::size_t i = 0;
  while (i < path.size()) {
    const char ch = path[i];
    if (ch == ' ') {
      ++i;
    } else if (ch == 'm' || ch == 'l' || ch == 'b') {
      flush();
      command = ch;
      ++i;
    } else {
      const std::size_t end = std::min(path.find(' ', i), path.size());
      numbers.push_back(parse_decimal_text(path.substr(i, end - i)).value_or(0));
      i = end;
    }
  }
  flush();
  if (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y) out.pop_back();
  return out;
}

// Colour digits as the subtitle file writes them: blue, green, red.
std::array<double, 3> ass_rgb(std::string_view digits) {
  const unsigned long v = std::strtoul(std::string(digits).c_str(), nullptr, 16);
  return {double(v & 0xff) / 255, double((v >> 8) & 0xff) / 255, double((v >> 16) & 0xff) / 255};
}

// The subtitle renderer's blur: a Gaussian whose deviation is this share
// of the blur value.
constexpr double kBlurDeviation = 0.8493218002880191;  // 2 / sqrt(ln 256)

// The share of a blurred shape at a signed distance (output pixels,
// negative inside); a sharp shape without blur.
double coverage(double distance, double blur) {
  if (blur <= 0) return distance <= 0 ? 1 : 0;
  return 0.5 * std::erfc(distance / (blur * kBlurDeviation * std::sqrt(2.0)));
}

void over(Rgba& under, const std::array<double, 3>& colour, double alpha) {
  under = {colour[0] * alpha + under.r * (1 - alpha), colour[1] * alpha + under.g * (1 - alpha),
           colour[2] * alpha + under.b * (1 - alpha), alpha + under.a * (1 - alpha)};
}

// A style's drawing as the subtitle file draws it at the raster's authored
// scale: its shadow, its outline and fill, its accent. The subtitle file
// scales the path with the cursor but keeps its border, blurs and shadow
// offset in output pixels; drawn for the cursor's own scale, those lengths
// are taken so many logical pixels that the raster, scaled to the cursor,
// gives them back at their size.
struct Artwork {
  const CursorPreset* preset;
  double units_per_pixel;  // path units per logical pixel
  double fixed;            // logical pixels per output pixel of a fixed length
  std::vector<P> body, accent;
  bool shadow;
  std::array<double, 3> fill, outline, shadow_colour, accent_colour;
  double border, blur, shadow_x, shadow_y, shadow_blur;

  Artwork(const Spec& spec, double scale)
      : preset(&cursor_preset(spec.style)),
        units_per_pixel(1 / (kCursorPathScale * spec.authored_scale)),
        fixed(spec.authored_scale / scale),
        body(flatten_path(preset->path)),
        shadow(cursor_style_has_shadow(spec.style)),
        fill(ass_rgb(preset->fill)),
        outline(ass_rgb(preset->outline)),
        shadow_colour(ass_rgb(kCursorShadowColour)),
        accent_colour(ass_rgb(kCursorAccentColour)),
        border(preset->border * fixed),
        blur(preset->blur * fixed),
        shadow_x(kCursorShadowOffsetX * fixed),
        shadow_y(kCursorShadowOffsetY * fixed),
        shadow_blur(kCursorShadowBlur * fixed) {
    if (shadow) accent = flatten_path(kCursorAccentPath);
    const double reach = border + 4 * blur + (shadow ? 2 * fixed + 4 * shadow_blur : 0) + 1;
    low = {1e9, 1e9};
    high = {-1e9, -1e9};
    for (const P& u : body) {
      const P l{(u.x - preset->hotX) / units_per_pixel, (u.y - preset->hotY) / units_per_pixel};
      low = {std::min(low.x, l.x - reach), std::min(low.y, l.y - reach)};
      high = {std::max(high.x, l.x + reach), std::max(high.y, l.y + reach)};
    }
  }
  P low{}, high{};  // where anything is drawn, in logical pixels

  // Signed distance in logical pixels from a point given in logical pixels
  // from the hotspot.
  double distance(const std::vector<P>& shape, double lx, double ly) const {
    const P u{preset->hotX + lx * units_per_pixel, preset->hotY + ly * units_per_pixel};
    return polygon_distance(shape, u) / units_per_pixel;
  }

  Rgba shade(double lx, double ly) const {
    Rgba out{0, 0, 0, 0};
    if (lx < low.x || ly < low.y || lx > high.x || ly > high.y) return out;
    if (shadow)
      over(out, shadow_colour,
           kCursorShadowOpacity * coverage(distance(body, lx - shadow_x, ly - shadow_y), shadow_blur));
    const double d = distance(body, lx, ly);
    over(out, outline, coverage(d - border, blur));
    over(out, fill, coverage(d, blur));
    if (shadow) over(out, accent_colour, coverage(distance(accent, lx, ly), blur));
    return out;
  }
};

std::string draw_document(const Spec& spec, double scale) {
  const Artwork art(spec, scale);
  const std::uint32_t n = spec.size;
  std::string pixels(std::size_t(n) * n * 4, '\0');
  for (std::uint32_t j = 0; j < n; ++j)
    for (std::uint32_t i = 0; i < n; ++i) {
      Rgba sum{0, 0, 0, 0};
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double lx = spec.x + (i + (sx + 0.5) / 4) / 4, ly = spec.y + (j + (sy + 0.5) / 4) / 4;
          const Rgba c = art.shade(lx, ly);
          sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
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
  raster_document::RasterDocument doc;
  doc.version = 1;
  doc.style = spec.style;
  doc.authoredScale = spec.authored_scale;
  doc.pixelRatio = 4;
  doc.width = doc.height = static_cast<std::uint32_t>(n);
  doc.logicalRect = {spec.x, spec.y, spec.w, spec.h};
  doc.rgbaBase64 = encode_base64(pixels);
  json::Writer w;
  json::write_record(doc, w, raster_document::kRasterDocumentFields);
  return w.take();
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

Result<std::string> cursor_raster_document(std::string_view style, std::optional<double> scale) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return unsupported();
  const double drawn = std::clamp(std::isfinite(scale.value_or(0)) ? scale.value_or(spec->authored_scale)
                                                                     : spec->authored_scale,
                                  0.5, 10.0);
  static std::mutex lock;
  static std::map<std::pair<std::string, double>, std::string, std::less<>> documents;
  const std::lock_guard<std::mutex> guard(lock);
  const std::pair<std::string, double> key{std::string(style), drawn};
  auto at = documents.find(key);
  if (at == documents.end()) at = documents.emplace(key, draw_document(*spec, drawn)).first;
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

Result<CursorRaster> load_cursor_raster(std::string_view style, std::optional<double> scale) {
  const Spec* spec = find_spec(style);
  if (spec == nullptr) return unsupported();
  VX_ASSIGN_OR_RETURN(std::string text, cursor_raster_document(style, scale));
  auto read = json::read_text<raster_document::RasterDocument>(text);
  if (!read.ok()) return make_error("D3D11_EXPORT_RENDER", "decode exact cursor raster ABI: " + read.error().message);
  const raster_document::RasterDocument& doc = *read;
  if (doc.version != 1) return unsupported();
  CursorRaster r;
  r.style = doc.style;
  r.authoredScale = doc.authoredScale;
  r.pixelRatio = doc.pixelRatio;
  r.width = doc.width;
  r.height = doc.height;
  r.rectX = static_cast<float>(doc.logicalRect.x);
  r.rectY = static_cast<float>(doc.logicalRect.y);
  r.rectWidth = static_cast<float>(doc.logicalRect.width);
  r.rectHeight = static_cast<float>(doc.logicalRect.height);
  if (r.style != style || r.pixelRatio != 4 || r.width == 0 || r.height == 0 ||
      std::abs(r.authoredScale - spec->authored_scale) > 1e-9)
    return unsupported();
  auto bytes = capture::decode_base64_strict(doc.rgbaBase64);
  if (!bytes.ok()) return make_error("D3D11_EXPORT_RENDER", "decode exact cursor RGBA: " + bytes.error().message);
  if (bytes->size() != std::size_t(r.width) * r.height * 4)
    return make_error("D3D11_EXPORT_RENDER", "exact cursor raster byte length is invalid");
  r.rgba.assign(bytes->begin(), bytes->end());
  return r;
}

}  // namespace vexlo::nle::export_render
