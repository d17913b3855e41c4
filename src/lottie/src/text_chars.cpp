// Text whose glyphs travel in the document (`chars`): each character's own
// shapes, drawn at size/100 scale (glyphs are stored at a size of 100) and
// advanced by its width. No shaping: embedded glyphs carry no OpenType data.
#include <cmath>

#include "text_shaping.h"

namespace vexlo::lottie {
namespace {

// Glyphs in `chars` are filed by family while a text style names a font, so the name is looked up
// in the font list first. The first matching entry decides; an unknown font gives an empty family.
std::string family_of(const json::Node& root, std::string_view font) {
  const json::Node* fonts = tree::member(root, "fonts");
  const json::Node* list = fonts ? tree::member(*fonts, "list") : nullptr;
  if (!list || list->kind != json::Kind::Array) return {};
  for (const json::Node& entry : list->items) {
    if (tree::string_member(entry, "fName") == font) return std::string(tree::string_member(entry, "fFamily").value_or(""));
  }
  return {};
}

// Splits by the lead byte alone, without checking what follows. The length is cut at the end of
// the line, so a truncated last character becomes a shorter piece.
std::vector<std::string> characters(std::string_view line) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < line.size();) {
    std::size_t len = 1;
    const auto b = static_cast<unsigned char>(line[i]);
    if (b >= 0xF0) len = 4;
    else if (b >= 0xE0) len = 3;
    else if (b >= 0xC0) len = 2;
    len = std::min(len, line.size() - i);
    out.emplace_back(line.substr(i, len));
    i += len;
  }
  return out;
}

}  // namespace

std::optional<std::vector<json::Value>> embedded_glyph_text(const json::Node& root, const TextStyle& style) {
  const json::Node* chars = tree::member(root, "chars");
  if (!chars || chars->kind != json::Kind::Array) return std::nullopt;
  const std::string family = family_of(root, style.font);
  std::map<std::string, const json::Node*> glyphs;
  for (const json::Node& c : chars->items) {
    auto ch = tree::string_member(c, "ch");
    if (ch && tree::string_member(c, "fFamily") == family) glyphs.emplace(std::string(*ch), &c);
  }
  // No glyph at all for the family gives nullopt, which tells the caller to shape the text from a
  // font instead. Once there is one glyph, single characters without their own are skipped and
  // take no width.
  if (glyphs.empty()) return std::nullopt;
  const double scale = style.size / 100.0;
  // Tracking is in thousandths of the size: 50 at size 40 adds 2 units after each glyph.
  const double tracking = style.tracking / 1000.0 * style.size;
  const double line_height = style.line_height > 0 ? style.line_height : style.size * 1.2;
  std::vector<json::Value> shapes;
  // y grows downwards, so a positive shift raises the text. In a box the first baseline lies one
  // size below the top edge: box_y -50 and size 20 give -30.
  double baseline = -style.baseline_shift + (style.has_box ? style.box_y + style.size : 0);
  std::string line;
  // Lays out one line. The width is summed in a first pass, because the starting x depends on it,
  // and the second pass places the glyphs with the same advances.
  const auto flush = [&] {
    const std::vector<std::string> chs = characters(style.caps != 0 ? text_to_upper(line) : line);
    double width = 0;
    for (const std::string& ch : chs) {
      auto g = glyphs.find(ch);
      if (g != glyphs.end()) width += tree::finite_number(tree::member(*g->second, "w")).value_or(0) * scale + tracking;
    }
    double x = style.has_box ? style.box_x : 0;
    const double room = style.has_box ? style.box_w : 0;
    if (style.justify == 1) x += room - width;
    if (style.justify == 2) x += (room - width) / 2;
    for (const std::string& ch : chs) {
      auto g = glyphs.find(ch);
      if (g == glyphs.end()) continue;
      const json::Node* data = tree::member(*g->second, "data");
      const json::Node* items = data ? tree::member(*data, "shapes") : nullptr;
      json::Value it = items && items->kind == json::Kind::Array ? json::value_from_node(*items) : json::Value::array();
      it.push_back({{"ty", "tr"},
                    {"p", {{"a", 0}, {"k", {x, baseline}}}},
                    {"a", {{"a", 0}, {"k", {0, 0}}}},
                    {"s", {{"a", 0}, {"k", {scale * 100, scale * 100}}}},
                    {"r", {{"a", 0}, {"k", 0}}},
                    {"o", {{"a", 0}, {"k", 100}}}});
      shapes.push_back({{"ty", "gr"}, {"it", std::move(it)}});
      x += tree::finite_number(tree::member(*g->second, "w")).value_or(0) * scale + tracking;
    }
    // An empty line draws nothing but still moves the baseline down.
    baseline += line_height;
    line.clear();
  };
  for (char c : style.text) {
    if (c == '\r' || c == '\n' || c == '\x03') flush();
    else line += c;
  }
  // The last line has no terminator to trigger its flush.
  flush();
  return shapes;
}

}  // namespace vexlo::lottie
