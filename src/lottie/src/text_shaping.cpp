// Shaping and line layout. HarfBuzz positions glyphs in font units on the
// registered bytes; FreeType gives each glyph's outline in the same units,
// which become Lottie paths (quadratic segments raised to cubic ones).
#include "text_shaping.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <cmath>

#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {

struct FontFaces::Library {
  FT_Library ft = nullptr;
  ~Library() {
    if (ft) FT_Done_FreeType(ft);
  }
};

// The destructor body runs before the members are destroyed, so the font bytes are still there
// while HarfBuzz and FreeType let go of them. Both handles may be null when opening stopped
// halfway.
struct FontFaces::Face {
  std::shared_ptr<const std::string> bytes;  // outlives both faces
  FT_Face ft = nullptr;
  hb_font_t* hb = nullptr;
  double units_per_em = 1000;
  double ascender = 800;
  ~Face() {
    if (hb) hb_font_destroy(hb);
    if (ft) FT_Done_Face(ft);
  }
};

// Defined here rather than in the header because unique_ptr needs Library and Face to be complete
// types.
FontFaces::FontFaces() : library_(std::make_unique<Library>()) {}
FontFaces::~FontFaces() {
  faces_.clear();  // faces before their library
}

// Only a successfully opened face enters the map, so a failed name is looked up again on the next
// call. The returned pointer stays owned by the map and is valid as long as this FontFaces.
Result<FontFaces::Face*> FontFaces::face(const std::string& name) {
  if (auto it = faces_.find(name); it != faces_.end()) return it->second.get();
  auto bytes = registered_lottie_font(name);
  if (!bytes) return LottieError::font_not_registered(name);
  if (!library_->ft) {
    if (FT_Error err = FT_Init_FreeType(&library_->ft)) return LottieError::engine_call("FT_Init_FreeType", err);
  }
  auto face = std::make_unique<Face>();
  // FreeType does not copy a memory font, so the Face takes its share of the bytes before
  // FT_New_Memory_Face sees them.
  face->bytes = std::move(bytes);
  if (FT_Error err = FT_New_Memory_Face(library_->ft, reinterpret_cast<const FT_Byte*>(face->bytes->data()),
                                        static_cast<FT_Long>(face->bytes->size()), 0, &face->ft)) {
    return LottieError::engine_call("FT_New_Memory_Face", err);
  }
  // The fallback keeps the later divisions by units_per_em away from zero.
  face->units_per_em = face->ft->units_per_EM > 0 ? face->ft->units_per_EM : 1000;
  face->ascender = face->ft->ascender;
  // HarfBuzz reads the same bytes with its own OpenType functions, at a
  // scale of one unit per font unit: positions come out unhinted, in the
  // units of FreeType's unscaled outlines.
  hb_blob_t* blob = hb_blob_create(face->bytes->data(), static_cast<unsigned>(face->bytes->size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* hb_face = hb_face_create(blob, 0);
  face->hb = hb_font_create(hb_face);
  // The font holds a reference to its face and the face one to the blob; dropping the local
  // references leaves the font as sole owner of the chain.
  hb_face_destroy(hb_face);
  hb_blob_destroy(blob);
  const int upem = static_cast<int>(face->units_per_em);
  hb_font_set_scale(face->hb, upem, upem);
  Face* raw = face.get();
  faces_.emplace(name, std::move(face));
  return raw;
}

namespace {

struct Point {
  double x, y;
};

// Builds one closed Lottie path per contour, in layer coordinates.
struct ContourBuilder {
  double ox, oy, scale;
  std::vector<json::Value>* shapes;
  // Parallel arrays, one entry per vertex; in and out are tangent offsets from their own vertex,
  // not absolute points.
  std::vector<Point> v, in, out;

  // Font units grow upwards and layer coordinates downwards, hence the minus: with oy 100 and
  // scale 0.01, a point at y 700 lands at 93.
  Point map(const FT_Vector* p) const { return {ox + p->x * scale, oy - p->y * scale}; }
  static double r(double v) { return std::round(v * 1000.0) / 1000.0; }

  // Ends the current contour. If its last point repeats the first, the duplicate is dropped and
  // its incoming tangent moves to the first vertex, since the closed path joins the two itself;
  // keeping both would add a zero-length segment. Fewer than two remaining vertices emit nothing.
  void flush() {
    if (v.size() >= 2) {
      const Point& a = v.front();
      const Point& b = v.back();
      if (std::fabs(a.x - b.x) < 1e-6 && std::fabs(a.y - b.y) < 1e-6) {
        in.front() = in.back();
        v.pop_back();
        in.pop_back();
        out.pop_back();
      }
    }
    if (v.size() >= 2) {
      json::Value vs = json::Value::array(), is = json::Value::array(), os = json::Value::array();
      for (std::size_t k = 0; k < v.size(); ++k) {
        vs.push_back({r(v[k].x), r(v[k].y)});
        is.push_back({r(in[k].x), r(in[k].y)});
        os.push_back({r(out[k].x), r(out[k].y)});
      }
      json::Value path = {{"c", true}, {"v", std::move(vs)}, {"i", std::move(is)}, {"o", std::move(os)}};
      shapes->push_back({{"ty", "sh"}, {"ks", {{"a", 0}, {"k", std::move(path)}}}});
    }
    v.clear();
    in.clear();
    out.clear();
  }
  // FreeType reports no end of contour, so the next move closes the previous one and the last
  // needs an explicit flush.
  void move(Point p) {
    flush();
    v.push_back(p);
    in.push_back({0, 0});
    out.push_back({0, 0});
  }
  void line(Point p) {
    v.push_back(p);
    in.push_back({0, 0});
    out.push_back({0, 0});
  }
  // The first control point belongs to the previous vertex as its outgoing tangent, the second to
  // the new vertex as its incoming one. Needs a vertex already present, which the contour's
  // opening move supplies.
  void cubic(Point c1, Point c2, Point p) {
    const Point cur = v.back();
    out.back() = {c1.x - cur.x, c1.y - cur.y};
    v.push_back(p);
    in.push_back({c2.x - p.x, c2.y - p.y});
    out.push_back({0, 0});
  }
};

// In all four callbacks a return of 0 lets FT_Outline_Decompose go on; any other value would stop
// it.
int on_move(const FT_Vector* to, void* user) {
  auto* b = static_cast<ContourBuilder*>(user);
  b->move(b->map(to));
  return 0;
}
int on_line(const FT_Vector* to, void* user) {
  auto* b = static_cast<ContourBuilder*>(user);
  b->line(b->map(to));
  return 0;
}
// Each cubic control point lies two thirds of the way from an end point to the quadratic one: with
// 0, 3 and 6 on one axis they become 2 and 4, and the curve is unchanged.
int on_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* b = static_cast<ContourBuilder*>(user);
  const Point p0 = b->v.back(), q = b->map(control), p = b->map(to);
  b->cubic({p0.x + 2.0 / 3.0 * (q.x - p0.x), p0.y + 2.0 / 3.0 * (q.y - p0.y)},
           {p.x + 2.0 / 3.0 * (q.x - p.x), p.y + 2.0 / 3.0 * (q.y - p.y)}, p);
  return 0;
}
int on_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* b = static_cast<ContourBuilder*>(user);
  b->cubic(b->map(c1), b->map(c2), b->map(to));
  return 0;
}

struct Glyph {
  unsigned id;
  double x, y;  // pen position in pixels relative to the line start
};

struct ShapedLine {
  std::vector<Glyph> glyphs;
  double width = 0;
};

ShapedLine shape_line(FontFaces::Face& face, std::string_view text, const TextStyle& style) {
  ShapedLine line;
  if (text.empty()) return line;
  hb_buffer_t* buf = hb_buffer_create();
  hb_buffer_add_utf8(buf, text.data(), static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  // Sets direction, script and language from the text itself; hb_shape needs a direction.
  hb_buffer_guess_segment_properties(buf);
  hb_shape(face.hb, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  const double scale = style.size / face.units_per_em;
  // Tracking 50 at size 20 adds 1 pixel after each glyph, the last included, so it also counts in
  // the line width.
  const double tracking = style.tracking / 1000.0 * style.size;
  double pen = 0;
  for (unsigned i = 0; i < count; ++i) {
    // After shaping, codepoint holds a glyph index of the font, no longer a Unicode value.
    line.glyphs.push_back({info[i].codepoint, pen + pos[i].x_offset * scale, -pos[i].y_offset * scale});
    pen += pos[i].x_advance * scale + tracking;
  }
  line.width = pen;
  hb_buffer_destroy(buf);
  return line;
}

// Starts with one line, so empty text gives one empty line, and two breaks in a row keep an empty
// line between them.
std::vector<std::string> split_paragraphs(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\x03') lines.emplace_back();
    else lines.back() += c;
  }
  return lines;
}

// Greedy wrapping at spaces inside the box width.
std::vector<std::string> wrap(FontFaces::Face& face, const std::string& paragraph, const TextStyle& style) {
  std::vector<std::string> out;
  std::string current;
  std::size_t start = 0;
  // The equality lets an empty paragraph, or the empty word after a trailing space, pass through
  // once.
  while (start <= paragraph.size()) {
    std::size_t end = paragraph.find(' ', start);
    if (end == std::string::npos) end = paragraph.size();
    const std::string word = paragraph.substr(start, end - start);
    const std::string candidate = current.empty() ? word : current + " " + word;
    // The whole candidate is shaped again, so kerning across the space counts. A word wider than
    // the box still gets a line of its own and is not split.
    if (!current.empty() && shape_line(face, candidate, style).width > style.box_w) {
      out.push_back(current);
      current = word;
    } else {
      current = candidate;
    }
    start = end + 1;
  }
  out.push_back(current);
  return out;
}

}  // namespace

Result<std::vector<json::Value>> shape_text(FontFaces& faces, const TextStyle& style) {
  VX_ASSIGN_OR_RETURN(FontFaces::Face * face, faces.face(style.font));
  const std::string text = style.caps != 0 ? text_to_upper(style.text) : style.text;
  std::vector<std::string> lines;
  for (const std::string& paragraph : split_paragraphs(text)) {
    if (style.has_box && style.box_w > 0) {
      for (std::string& l : wrap(*face, paragraph, style)) lines.push_back(std::move(l));
    } else {
      lines.push_back(paragraph);
    }
  }
  const double line_height = style.line_height > 0 ? style.line_height : style.size * 1.2;
  const double scale = style.size / face->units_per_em;
  double baseline = -style.baseline_shift;
  // Box text starts one ascender below the top of the box: 800 of 1000 units at size 20 is 16
  // pixels.
  if (style.has_box) baseline += style.box_y + face->ascender * scale;
  std::vector<json::Value> shapes;
  FT_Outline_Funcs funcs{on_move, on_line, on_conic, on_cubic, 0, 0};
  for (const std::string& text_line : lines) {
    const ShapedLine line = shape_line(*face, text_line, style);
    double x0 = style.has_box ? style.box_x : 0;
    const double room = style.has_box ? style.box_w : 0;
    if (style.justify == 1) x0 += room - line.width;
    if (style.justify == 2) x0 += (room - line.width) / 2;
    for (const Glyph& g : line.glyphs) {
      // Unscaled loading keeps outlines in font units, which the builder scales. A glyph that
      // fails to load is skipped without moving the others, whose positions are already fixed.
      if (FT_Load_Glyph(face->ft, g.id, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) continue;
      if (face->ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
      // Advances accumulate exactly; each glyph's origin is snapped to the
      // pixel grid of the layer, as HarfBuzz's own renderer (hb-view) draws,
      // so stems fall on the same pixels in every glyph.
      ContourBuilder builder{std::round(x0 + g.x), std::round(baseline + g.y), scale, &shapes, {}, {}, {}};
      FT_Outline_Decompose(&face->ft->glyph->outline, &funcs, &builder);
      builder.flush();
    }
    // Empty lines draw nothing but still move the baseline down.
    baseline += line_height;
  }
  return shapes;
}

}  // namespace vexlo::lottie
