/*
 * Answers which built-in caption fonts exist and which weight of them fits a style. The manifest
 * is parsed into families with sorted weights, kept after the first use, and style lookups go
 * through one normalized name comparison. Weight choices for styles, ASS tags and font files share
 * the same nearest weight rule, so they agree for the same family and requested weight. Anything
 * malformed counts as absent and raises no error.
 */
#include "vexlo/nle/resources/builtin_fonts.h"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "vexlo/nle/resources/app_resources.h"

namespace vexlo::nle::resources {

// A const at namespace scope is private to its source file by default; extern lets the definition
// live in another one.
extern const std::string_view kBuiltinFontManifest;

namespace {

// The name is later put into an ASS tag without escaping, so backslashes and braces must not get
// through here.
bool is_family_name(const std::string& name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return c == ' ' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
}

std::optional<BuiltinFontFamily> read_family(const json::Value& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto family = entry.find("family");
  auto weights = entry.find("weights");
  if (family == entry.end() || !family->is_string() || weights == entry.end() || !weights->is_array())
    return std::nullopt;
  BuiltinFontFamily out{family->get<std::string>(), {}};
  if (!is_family_name(out.family)) return std::nullopt;
  for (const json::Value& w : *weights) {
    if (!w.is_number_integer()) continue;  // 400.0 is not a weight
    // Large unsigned values are capped at 1000 to fit the signed type; 1000 is itself outside the
    // range tested next, so they are still dropped.
    const std::int64_t v = w.is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(w.get<std::uint64_t>(), 1000))
                                                  : w.get<std::int64_t>();
    if (v >= 100 && v <= 900) out.weights.push_back(static_cast<std::uint32_t>(v));
  }
  // nearest_font_weight reads the first weight without a check, so a family with none must not
  // leave this function.
  if (out.weights.empty()) return std::nullopt;
  std::sort(out.weights.begin(), out.weights.end());
  return out;
}

std::string trim(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return std::string(text);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Common entry for the style functions: a style that is no object, or has no font family text,
// gives none, as does an unknown family.
std::optional<BuiltinFontFamily> style_family(const json::Value& style) {
  if (!style.is_object()) return std::nullopt;
  auto family = style.find("fontFamily");
  if (family == style.end() || !family->is_string()) return std::nullopt;
  return lookup_builtin_font_family(family->get_ref<const std::string&>());
}

}  // namespace

std::string_view builtin_font_manifest() { return kBuiltinFontManifest; }

std::vector<BuiltinFontFamily> read_builtin_font_families(std::string_view manifest) {
  std::vector<BuiltinFontFamily> out;
  auto parsed = json::parse_value(manifest);
  if (!parsed.ok() || !parsed->is_object()) return out;
  auto fonts = parsed->find("fonts");
  if (fonts == parsed->end() || !fonts->is_array()) return out;
  // A bad entry is skipped on its own and the others keep their order.
  for (const json::Value& entry : *fonts)
    if (auto family = read_family(entry)) out.push_back(std::move(*family));
  return out;
}

const std::vector<BuiltinFontFamily>& builtin_font_families() {
  // Built on the first call, and the language makes that safe across threads. The reference stays
  // valid until the program ends.
  static const std::vector<BuiltinFontFamily> families = read_builtin_font_families(kBuiltinFontManifest);
  return families;
}

std::string normalize_font_family_name(std::string_view value) {
  // Without a comma, find gives npos and substr keeps the whole value.
  std::string name = trim(value.substr(0, value.find(',')));
  std::string_view view(name);
  while (!view.empty() && (view.front() == '"' || view.front() == '\'')) view.remove_prefix(1);
  while (!view.empty() && (view.back() == '"' || view.back() == '\'')) view.remove_suffix(1);
  // Trimmed again because spaces may have stood inside the quotes: "' Open Sans ', serif" becomes
  // "Open Sans".
  return trim(view);
}

std::optional<BuiltinFontFamily> lookup_builtin_font_family(std::string_view name) {
  const std::string wanted = normalize_font_family_name(name);
  for (const BuiltinFontFamily& family : builtin_font_families())
    if (equal_ignoring_ascii_case(family.family, wanted)) return family;
  return std::nullopt;
}

// With weights 400 and 700, a request for 500 gives 400, while 550 is 150 away from both and gives
// 700.
std::uint32_t nearest_font_weight(const BuiltinFontFamily& family, std::int64_t requested) {
  std::uint32_t best = family.weights.front();
  const auto distance = [requested](std::uint32_t w) { return std::llabs(requested - static_cast<std::int64_t>(w)); };
  for (std::uint32_t w : family.weights)
    if (distance(w) < distance(best) || (distance(w) == distance(best) && best < w)) best = w;
  return best;
}

std::uint32_t nearest_builtin_font_weight(const json::Value& style, std::uint32_t weight) {
  if (!style.is_object()) return weight;
  auto extended = style.find("extendedStyle");
  // Only a real boolean true counts; a missing flag or another type leaves the weight as it came.
  if (extended == style.end() || !extended->is_boolean() || !extended->get<bool>()) return weight;
  const std::optional<BuiltinFontFamily> family = style_family(style);
  return family ? nearest_font_weight(*family, weight) : weight;
}

std::string builtin_font_ass_override(const json::Value& style) {
  const std::optional<BuiltinFontFamily> family = style_family(style);
  if (!family) return "";
  std::int64_t weight = 700;
  auto value = style.find("fontWeight");
  // A style that is no object has already returned above, as it has no family, so looking up a key
  // is fine here.
  if (value != style.end() && value->is_number()) {
    const double w = value->get<double>();
    // Clamped before rounding, so the cast gets a small number: 640 becomes 600, 650 becomes 700
    // and 1200 becomes 900. NaN and infinity keep the default of 700.
    if (std::isfinite(w)) weight = static_cast<std::int64_t>(std::round(std::clamp(w, 100.0, 900.0) / 100.0)) * 100;
  }
  // The rounded weight may not exist in the family, so the tag names the nearest one that does.
  return "\\fn" + family->family + "\\b" + std::to_string(nearest_font_weight(*family, weight));
}

// Reads the manifest it is given on each call and does not use the stored families, because the
// face entries are not kept there.
std::optional<BuiltinFontFace> builtin_font_face(std::string_view manifest, std::string_view family, std::int64_t weight) {
  const std::string wanted = normalize_font_family_name(family);
  auto parsed = json::parse_value(manifest);
  if (!parsed.ok() || !parsed->is_object() || !parsed->contains("fonts") || !(*parsed)["fonts"].is_array()) return std::nullopt;
  for (const json::Value& entry : (*parsed)["fonts"]) {
    const std::optional<BuiltinFontFamily> read = read_family(entry);
    // The first entry with a matching name decides. Every path after this line returns, so a later
    // entry of the same name is not tried.
    if (!read || !equal_ignoring_ascii_case(read->family, wanted)) continue;
    BuiltinFontFace face{read->family, nearest_font_weight(*read, weight), ""};
    auto faces = entry.find("faces");
    if (faces == entry.end() || !faces->is_object()) return std::nullopt;
    // Faces are keyed by the weight as decimal text, such as "700". A weight that is listed but
    // has no face gives none, not the next nearest face.
    auto chosen = faces->find(std::to_string(face.weight));
    if (chosen == faces->end() || !chosen->is_object() || !chosen->contains("file") || !(*chosen)["file"].is_string())
      return std::nullopt;
    face.file = (*chosen)["file"].get<std::string>();
    // Only a name inside the folder: never a path out of it.
    const bool plain = !face.file.empty() && face.file.find_first_of("/\\") == std::string::npos && face.file[0] != '.';
    // Refusing a leading dot also rules out "." and "..", which contain no separator.
    return plain ? std::optional<BuiltinFontFace>(std::move(face)) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> builtin_fonts_dir() {
  const std::optional<std::filesystem::path> resources = app_resource_dir();
  if (!resources) return std::nullopt;
  const std::filesystem::path fonts = *resources / "motion-templates" / "_fonts";
  std::error_code ec;
  // A missing folder and one that cannot be examined both give none.
  if (!std::filesystem::is_directory(fonts, ec)) return std::nullopt;
  return fonts;
}

}  // namespace vexlo::nle::resources
