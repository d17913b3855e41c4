// Which fonts a document needs, and the order of its font list.
#include <algorithm>
#include <optional>
#include <set>

#include "json_tree.h"
#include "vexlo/lottie/fonts.h"

namespace vexlo::lottie {
namespace {

using tree::member;

std::optional<std::string> string_member(const json::Node& n, std::string_view key) {
  const json::Node* v = member(n, key);
  if (!v || v->kind != json::Kind::String) return std::nullopt;
  return v->string_value;
}

// An integer origin other than 0 names a font that does not come with the
// document (a web or script font); 0.0 and non-numbers count as local.
bool has_foreign_origin(const json::Node& entry) {
  const json::Node* o = member(entry, "origin");
  if (!o) return false;
  if (o->kind == json::Kind::Unsigned) return o->unsigned_value != 0 && o->unsigned_value <= INT64_MAX;
  return o->kind == json::Kind::Integer;
}

}  // namespace

std::vector<std::string> required_lottie_fonts(const std::vector<std::string>& used_names,
                                               const json::Node* chars, const json::Node* font_list) {
  std::set<std::string> glyph_families;
  if (chars && chars->kind == json::Kind::Array) {
    for (const json::Node& c : chars->items) {
      if (auto family = string_member(c, "fFamily")) glyph_families.insert(*family);
    }
  }
  std::set<std::string> embedded;
  if (font_list && font_list->kind == json::Kind::Array) {
    for (const json::Node& entry : font_list->items) {
      if (has_foreign_origin(entry)) continue;
      auto family = string_member(entry, "fFamily");
      if (!family || !glyph_families.contains(*family)) continue;
      if (auto name = string_member(entry, "fName")) embedded.insert(*name);
    }
  }
  std::set<std::string> needed;
  for (const std::string& name : used_names) {
    if (!embedded.contains(name)) needed.insert(name);
  }
  return {needed.begin(), needed.end()};
}

void sort_lottie_fonts_by_name(std::vector<const json::Node*>& entries) {
  auto key = [](const json::Node* n) { return string_member(*n, "fName"); };
  std::stable_sort(entries.begin(), entries.end(), [&](const json::Node* a, const json::Node* b) {
    return key(a) < key(b);  // nullopt orders before every name
  });
}

}  // namespace vexlo::lottie
