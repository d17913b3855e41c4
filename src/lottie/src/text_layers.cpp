// Text layers become shape layers after the slots are applied: each text
// keyframe is one group of glyph outlines, shown from its time until the
// next keyframe's by held opacity keyframes.
#include "text_layers.h"

#include <cmath>

#include "text_shaping.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

double number_at(const json::Value& s, const char* key, double fallback) {
  auto it = s.find(key);
  return it != s.end() && it->is_number() ? it->get<double>() : fallback;
}

// Writes a and b only when both numbers are there; on failure they keep the values they had.
bool pair_at(const json::Value& s, const char* key, double& a, double& b) {
  auto it = s.find(key);
  if (it == s.end() || !it->is_array() || it->size() < 2 || !(*it)[0].is_number() || !(*it)[1].is_number()) {
    return false;
  }
  a = (*it)[0].get<double>();
  b = (*it)[1].get<double>();
  return true;
}

TextStyle style_of(const json::Value& s) {
  TextStyle style;
  if (auto t = s.find("t"); t != s.end() && t->is_string()) style.text = t->get<std::string>();
  if (auto f = s.find("f"); f != s.end() && f->is_string()) style.font = f->get<std::string>();
  style.size = number_at(s, "s", 10);
  const int j = static_cast<int>(number_at(s, "j", 0));
  // The justify-last-line variants lay out as their base alignment.
  style.justify = j == 1 || j == 4 ? 1 : j == 2 || j == 5 ? 2 : 0;
  style.tracking = number_at(s, "tr", 0);
  style.line_height = number_at(s, "lh", 0);
  style.baseline_shift = number_at(s, "ls", 0);
  style.caps = static_cast<int>(number_at(s, "ca", 0));
  style.has_box = pair_at(s, "sz", style.box_w, style.box_h);
  // A box size without a position puts the box at the origin.
  if (style.has_box && !pair_at(s, "ps", style.box_x, style.box_y)) style.box_x = style.box_y = 0;
  return style;
}

// Returns four components with the last fixed at 1: [1, 0.5, 0] becomes [1, 0.5, 0, 1]. A fourth
// component in the input is ignored, and an entry that is not a number counts as 0.
std::optional<json::Value> colour_of(const json::Value& s, const char* key) {
  auto it = s.find(key);
  if (it == s.end() || !it->is_array() || it->size() < 3) return std::nullopt;
  json::Value rgb = json::Value::array();
  for (std::size_t i = 0; i < 3; ++i) rgb.push_back((*it)[i].is_number() ? (*it)[i].get<double>() : 0.0);
  rgb.push_back(1.0);
  return rgb;
}

json::Value fixed(json::Value v) { return {{"a", 0}, {"k", std::move(v)}}; }

json::Value transform(json::Value opacity) {
  return {{"ty", "tr"}, {"p", fixed({0, 0})}, {"a", fixed({0, 0})}, {"s", fixed({100, 100})},
          {"r", fixed(0)}, {"o", std::move(opacity)}, {"sk", fixed(0)}, {"sa", fixed(0)}};
}

// Opacity of keyframe group i: shown from its time until the next one's.
json::Value hold_opacity(const std::vector<double>& times, std::size_t i) {
  // A single keyframe is shown all the time, even before its own time.
  if (times.size() < 2) return fixed(100);
  json::Value k = json::Value::array();
  // With times 0, 30 and 60, group 0 is 100 at 0 and 0 at 30; group 1 is 0 at 0, 100 at 30 and 0
  // at 60; group 2 is 0 at 0 and 100 at 60. The opening 0 hides a later group until its turn, and
  // `h` makes each value jump instead of fade.
  if (i > 0) k.push_back({{"t", times[0]}, {"s", {0}}, {"h", 1}});
  if (i == 0 || times[i] > times[0]) k.push_back({{"t", times[i]}, {"s", {100}}, {"h", 1}});
  if (i + 1 < times.size()) k.push_back({{"t", times[i + 1]}, {"s", {0}}, {"h", 1}});
  if (k.size() < 2) return fixed(i + 1 < times.size() ? 0 : 100);
  return {{"a", 1}, {"k", std::move(k)}};
}

struct Keyframe {
  double time;
  json::Value style;
};

// A fixed text (`k` is an object) becomes one keyframe at time 0. Entries of a keyframe list
// without an `s` object are passed over, and the others keep their document order. The styles are
// copies, so they stay usable after the layer is changed.
std::vector<Keyframe> keyframes_of(const json::Value& d) {
  std::vector<Keyframe> out;
  auto k = d.find("k");
  if (k == d.end()) return out;
  if (k->is_object()) {
    out.push_back({0, *k});
    return out;
  }
  if (!k->is_array()) return out;
  for (const json::Value& kf : *k) {
    if (!kf.is_object() || !kf.contains("s") || !kf["s"].is_object()) continue;
    out.push_back({number_at(kf, "t", 0), kf["s"]});
  }
  return out;
}

// One converter serves the whole document, so its faces are shared by all text layers. root is the
// tree being converted; glyphs and font names are read from it while layers change, which works
// because the conversion leaves `chars` and `fonts` alone.
struct Converter {
  FontFaces faces;
  const json::Node& root;

  Result<json::Value> group(const Keyframe& kf, json::Value opacity) {
    const TextStyle style = style_of(kf.style);
    std::vector<json::Value> items;
    // A font without a registered file draws with the document's own glyphs.
    auto embedded = lottie_font_is_registered(style.font) ? std::nullopt : embedded_glyph_text(root, style);
    if (embedded) {
      items = std::move(*embedded);
    } else {
      VX_ASSIGN_OR_RETURN(items, shape_text(faces, style));
    }
    auto fill = colour_of(kf.style, "fc");
    auto stroke = colour_of(kf.style, "sc");
    const double stroke_width = number_at(kf.style, "sw", 0);
    json::Value fill_item, stroke_item;
    if (fill) fill_item = {{"ty", "fl"}, {"c", fixed(*fill)}, {"o", fixed(100)}, {"r", 1}};
    // A stroke needs both a colour and a width above 0; the width defaults to 0, so a colour alone
    // draws none.
    if (stroke && stroke_width > 0) {
      stroke_item = {{"ty", "st"}, {"c", fixed(*stroke)}, {"o", fixed(100)}, {"w", fixed(stroke_width)},
                     {"lc", 2}, {"lj", 2}, {"ml", 4}};
    }
    // Items listed first are drawn on top: a stroke over the fill comes
    // before it.
    auto over = kf.style.find("of");
    const bool stroke_over = over != kf.style.end() && over->is_boolean() && over->get<bool>();
    if (stroke_over && !stroke_item.is_null()) items.push_back(stroke_item);
    if (!fill_item.is_null()) items.push_back(fill_item);
    if (!stroke_over && !stroke_item.is_null()) items.push_back(stroke_item);
    // The transform closes the group's item list and carries the opacity that shows the group only
    // in its time span.
    items.push_back(transform(std::move(opacity)));
    return json::Value{{"ty", "gr"}, {"it", std::move(items)}};
  }

  // Builds all groups before it touches the layer, so an error leaves this layer as it was. Layers
  // converted earlier stay converted.
  Status layer(json::Node& layer) {
    // A text layer without a `t` object is left unchanged and is not an error.
    const json::Node* t = tree::member(layer, "t");
    if (!t || t->kind != json::Kind::Object) return {};
    // Refused, since the groups built here could not show the animation. An empty animator list is
    // accepted.
    if (const json::Node* a = tree::member(*t, "a"); a && a->kind == json::Kind::Array && !a->items.empty()) {
      return LottieError::invalid_document("text animators are not supported");
    }
    // Only a `p` that has an `m` member counts as text on a path; an empty `p` object is accepted.
    if (const json::Node* p = tree::member(*t, "p"); p && tree::member(*p, "m")) {
      return LottieError::invalid_document("text on a path is not supported");
    }
    const json::Node* d = tree::member(*t, "d");
    std::vector<Keyframe> keyframes = d ? keyframes_of(json::value_from_node(*d)) : std::vector<Keyframe>{};
    std::vector<double> times;
    for (const Keyframe& kf : keyframes) times.push_back(kf.time);
    json::Value groups = json::Value::array();
    for (std::size_t i = 0; i < keyframes.size(); ++i) {
      VX_ASSIGN_OR_RETURN(json::Value g, group(keyframes[i], hold_opacity(times, i)));
      groups.push_back(std::move(g));
    }
    // t and d point into this layer and must not be used from here on.
    tree::remove_members(layer, "t");
    // Type 4 is a shape layer, which draws the `shapes` set next; the layer's other members are
    // kept.
    tree::set_member(layer, "ty", tree::unsigned_node(4));
    tree::set_member(layer, "shapes", json::node_from_value(groups));
    return {};
  }

  Status layers(json::Node& array) {
    for (json::Node& l : array.items) {
      const json::Node* ty = tree::member(l, "ty");
      if (ty && tree::is_integer(*ty, 5)) VX_TRY(layer(l));
    }
    return {};
  }
};

}  // namespace

// Covers the top-level layers and those of each asset, since text can also sit inside
// precompositions. The first error ends the conversion.
Status convert_text_layers(json::Node& root) {
  Converter converter{{}, root};
  if (json::Node* l = tree::member(root, "layers"); l && l->kind == json::Kind::Array) VX_TRY(converter.layers(*l));
  if (json::Node* assets = tree::member(root, "assets"); assets && assets->kind == json::Kind::Array) {
    for (json::Node& a : assets->items) {
      json::Node* l = tree::member(a, "layers");
      if (l && l->kind == json::Kind::Array) VX_TRY(converter.layers(*l));
    }
  }
  return {};
}

}  // namespace vexlo::lottie
