// Text and colour slots: properties marked with a slot id (`sid`) that the
// document layer lets callers change. A sid shared by properties of
// different kinds is neither.
#include <algorithm>
#include <cmath>

#include "sanitizer_internal.h"

namespace vexlo::lottie {
namespace {

using Uses = std::map<std::string, std::uint64_t, std::less<>>;

// Counts every string `sid` in the whole tree, whatever holds it. These totals are what the text
// and colour counts are compared with to find a sid that is also used elsewhere.
void count_sid_uses(const json::Node& n, Uses& uses) {
  if (n.kind == json::Kind::Array) {
    for (const json::Node& item : n.items) count_sid_uses(item, uses);
  } else if (n.kind == json::Kind::Object) {
    if (auto sid = tree::string_member(n, "sid")) ++uses[std::string(*sid)];
    for (const auto& [k, v] : n.members) count_sid_uses(v, uses);
  }
}

const json::Node* slot_property(const json::Node& root, std::string_view sid) {
  const json::Node* slots = tree::member(root, "slots");
  if (!slots || slots->kind != json::Kind::Object) return nullptr;
  const json::Node* slot = tree::member(*slots, sid);
  return slot ? tree::member(*slot, "p") : nullptr;
}

// Takes the text from a fixed value (`k` is an object) or from the first keyframe: {"k": [{"t": 0,
// "s": {"t": "Hi"}}]} gives "Hi". Any other shape gives an empty string.
std::string initial_text(const json::Value& value) {
  auto k = value.find("k");
  if (k == value.end()) return {};
  const json::Value* doc = nullptr;
  if (k->is_object()) doc = &*k;
  else if (k->is_array() && !k->empty() && (*k)[0].is_object() && (*k)[0].contains("s")) doc = &(*k)[0]["s"];
  if (!doc || !doc->is_object()) return {};
  auto t = doc->find("t");
  return t != doc->end() && t->is_string() ? t->get<std::string>() : std::string();
}

// The top-level layers come first, then those of the assets in document order, and text_slots
// lists its slots in that order.
std::vector<const json::Node*> layer_arrays(const json::Node& root) {
  std::vector<const json::Node*> arrays;
  if (const json::Node* l = tree::member(root, "layers"); l && l->kind == json::Kind::Array) arrays.push_back(l);
  if (const json::Node* assets = tree::member(root, "assets"); assets && assets->kind == json::Kind::Array) {
    for (const json::Node& a : assets->items) {
      const json::Node* l = tree::member(a, "layers");
      if (l && l->kind == json::Kind::Array) arrays.push_back(l);
    }
  }
  return arrays;
}

std::vector<LottieTextSlot> text_slots(const json::Node& root, const Uses& uses) {
  std::vector<LottieTextSlot> found;
  Uses text_uses;
  for (const json::Node* layers : layer_arrays(root)) {
    for (const json::Node& layer : layers->items) {
      const json::Node* ty = tree::member(layer, "ty");
      const json::Node* t = tree::member(layer, "t");
      const json::Node* d = t ? tree::member(*t, "d") : nullptr;
      auto sid = d ? tree::string_member(*d, "sid") : std::nullopt;
      if (!ty || !tree::is_integer(*ty, 5) || !sid || d->kind != json::Kind::Object) continue;
      // Each use is counted before the duplicate test below, since a sid on several text layers
      // makes one slot but must still match its total in the tree.
      ++text_uses[std::string(*sid)];
      if (std::any_of(found.begin(), found.end(), [&](const auto& s) { return s.sid == *sid; })) continue;
      json::Value value;
      // The entry in the root's `slots` wins over the property's own value. When the property's
      // value is used instead, its `sid` mark is taken out so that the slot holds a plain value.
      if (const json::Node* p = slot_property(root, *sid); p && p->kind == json::Kind::Object) {
        value = json::value_from_node(*p);
      } else {
        value = json::value_from_node(*d);
        value.erase("sid");
      }
      // Braced initialisers are evaluated left to right, so initial_text reads the value before it
      // is moved from.
      found.push_back({std::string(*sid), initial_text(value), std::move(value)});
    }
  }
  // A sid seen 3 times in the tree but only 2 times on text layers is also used by something else,
  // and is dropped. The lookup in uses cannot fail, because the full count met the same
  // properties.
  std::erase_if(found, [&](const LottieTextSlot& s) { return uses.at(s.sid) != text_uses[s.sid]; });
  return found;
}

struct ColourWalk {
  Uses uses;
  std::map<std::string, const json::Node*, std::less<>> first;

  void property(const json::Node* p) {
    if (!p || p->kind != json::Kind::Object) return;
    auto sid = tree::string_member(*p, "sid");
    if (!sid) return;
    ++uses[std::string(*sid)];
    // The first property met supplies the value when `slots` has none; later uses of the sid only
    // raise the count.
    first.try_emplace(std::string(*sid), p);
  }
  void walk(const json::Node& n) {
    if (n.kind == json::Kind::Array) {
      for (const json::Node& item : n.items) walk(item);
      return;
    }
    if (n.kind != json::Kind::Object) return;
    auto ty = tree::string_member(n, "ty");
    const json::Node* ty_node = tree::member(n, "ty");
    // Colours are taken from two places: `c` of a fill or stroke shape, and `v` of an object whose
    // `ty` is the number 2. A `ty` that is a string never passes the integer test, so the two do
    // not overlap.
    if (ty == "fl" || ty == "st") property(tree::member(n, "c"));
    if (ty_node && tree::is_integer(*ty_node, 2)) property(tree::member(n, "v"));
    // Going by sorted keys makes the first property of a sid independent of the order in which an
    // object's members were written. The const_cast only serves sorted_members; the walk just
    // reads the children.
    for (const auto& [key, child] : tree::sorted_members(const_cast<json::Node&>(n))) walk(*child);
  }
};

std::vector<LottieColourSlot> colour_slots(const json::Node& root, const Uses& uses) {
  ColourWalk w;
  w.walk(root);
  std::vector<LottieColourSlot> found;
  for (const auto& [sid, property] : w.first) {
    if (uses.at(sid) != w.uses[sid]) continue;
    const json::Node* source = property;
    if (const json::Node* slots = tree::member(root, "slots"); slots && slots->kind == json::Kind::Object) {
      const json::Node* slot = tree::member(*slots, sid);
      if (const json::Node* p = slot ? tree::member(*slot, "p") : nullptr) source = p;
    }
    // A sid whose value does not parse as a colour gives no slot, and no error either.
    if (auto rgb = parse_colour_slot_value(json::value_from_node(*source))) {
      found.push_back({sid, rgb->red, rgb->green, rgb->blue});
    }
  }
  return found;  // the map keeps them in sid order
}

std::uint8_t channel(double v) {
  const double c = std::round(std::clamp(v, 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(c, 0.0, 255.0));
}

}  // namespace

DocumentSlots collect_slots(const json::Node& root) {
  Uses uses;
  count_sid_uses(root, uses);
  return {text_slots(root, uses), colour_slots(root, uses)};
}

// Changes a copy. Every keyframe receives the same text and keeps its other style fields and its
// time; a value without `k` comes back as it was.
json::Value text_slot_value_with_text(const json::Value& value, std::string_view text) {
  json::Value out = value;
  if (!out.is_object() || !out.contains("k")) return out;
  json::Value& k = out["k"];
  if (k.is_array()) {
    for (json::Value& keyframe : k) {
      if (keyframe.is_object() && keyframe.contains("s") && keyframe["s"].is_object()) {
        keyframe["s"]["t"] = std::string(text);
      }
    }
  } else if (k.is_object()) {
    k["t"] = std::string(text);
  }
  return out;
}

std::optional<Rgb8> parse_colour_slot_value(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto k = value.find("k");
  if (k == value.end() || !k->is_array() || k->empty()) return std::nullopt;
  const json::Value* components = &*k;
  // An object in first place means keyframes, so the colour is read from the `s` of the first one;
  // otherwise `k` itself is the component list. Components after the third are ignored.
  if ((*k)[0].is_object()) {
    auto s = (*k)[0].find("s");
    if (s == (*k)[0].end() || !s->is_array() || s->empty()) return std::nullopt;
    components = &*s;
  }
  if (components->size() < 3) return std::nullopt;
  double c[3];
  for (int i = 0; i < 3; ++i) {
    const json::Value& v = (*components)[static_cast<std::size_t>(i)];
    if (!v.is_number() || !std::isfinite(v.get<double>())) return std::nullopt;
    c[i] = v.get<double>();
  }
  return Rgb8{channel(c[0]), channel(c[1]), channel(c[2])};
}

}  // namespace vexlo::lottie
