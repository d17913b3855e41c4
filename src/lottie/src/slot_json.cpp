/*
 * Writes a document's text and colour overrides as slot JSON, and puts slot values in place of the
 * properties that refer to them. Applying gathers the tree's own slot values and then those of the
 * JSON into one map, where a later entry overwrites an earlier one, so an override beats the
 * document. A single walk of the tree then does the replacing.
 */
#include "slot_json.h"

#include <map>

namespace vexlo::lottie {

std::string build_slot_json(const LottieDocument& document) {
  json::Value slots = json::Value::object();
  for (const auto& [sid, text] : document.text_overrides) {
    // An override whose sid matches no text slot writes nothing.
    for (const LottieTextSlot& slot : *document.text_slots) {
      if (slot.sid == sid) slots[sid] = {{"p", text_slot_value_with_text(slot.value, text)}};
    }
  }
  for (const auto& [sid, rgb] : document.colour_overrides) {
    // Maps bytes back to the 0 to 1 range, so 51 becomes 0.2. The value is written as not
    // animated, even where the slot it overrides has keyframes.
    json::Value k = json::Value::array({rgb.red / 255.0, rgb.green / 255.0, rgb.blue / 255.0});
    slots[sid] = {{"p", {{"a", 0}, {"k", std::move(k)}}}};
  }
  return json::to_compact(slots);
}

namespace {

using SlotValues = std::map<std::string, json::Node, std::less<>>;

void collect(const json::Node& slots, SlotValues& out) {
  if (slots.kind != json::Kind::Object) return;
  for (const auto& [sid, slot] : slots.members) {
    const json::Node* p = tree::member(slot, "p");
    // Stores a copy, because the parsed override JSON is gone by the time the tree is walked, and
    // the walk itself overwrites nodes.
    if (p && p->kind == json::Kind::Object) out[sid] = *p;
  }
}

void replace(json::Node& n, const SlotValues& values) {
  if (n.kind == json::Kind::Array) {
    for (json::Node& item : n.items) replace(item, values);
    return;
  }
  if (n.kind != json::Kind::Object) return;
  for (auto& [key, child] : n.members) {
    if (key == "slots") continue;
    auto sid = tree::string_member(child, "sid");
    auto it = sid ? values.find(*sid) : values.end();
    // A value just put in is not walked again, so a `sid` inside it stays unresolved and slots
    // that name each other cannot loop.
    if (it != values.end()) child = it->second;
    else replace(child, values);
  }
}

}  // namespace

Status apply_lottie_slots(json::Node& root, const std::string* slot_json) {
  SlotValues values;
  if (const json::Node* own = tree::member(root, "slots")) collect(*own, values);
  if (slot_json) {
    auto parsed = json::parse_document(*slot_json);
    if (!parsed) return LottieError::invalid_json(parsed.error().message);
    collect(*parsed, values);
  }
  if (!values.empty()) replace(root, values);
  return {};
}

}  // namespace vexlo::lottie
