#pragma once
// The editor's built-in caption font families, from the font manifest the
// program carries: caption styles name a family, word styles snap a weight
// to one the family has, and the ASS export writes font tags and hands
// FFmpeg the folder of the font files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"

namespace vexlo::nle::resources {

struct BuiltinFontFamily {
  std::string family;
  std::vector<std::uint32_t> weights;  // ascending, at least one
};

// The manifest text as the program carries it.
std::string_view builtin_font_manifest();
// Families of a manifest text, in its order: a family name of letters,
// digits and spaces only, weights kept when whole numbers 100..900; an
// entry left with no weight is skipped. Unparsable text gives none.
std::vector<BuiltinFontFamily> read_builtin_font_families(std::string_view manifest);
// The program's families, read once.
const std::vector<BuiltinFontFamily>& builtin_font_families();

// The family part of a CSS-like value: before the first comma, trimmed,
// quotes stripped ("'Playfair Display', serif" -> "Playfair Display").
std::string normalize_font_family_name(std::string_view value);
// Same length and equal ignoring ASCII case.
std::optional<BuiltinFontFamily> lookup_builtin_font_family(std::string_view name);
// The family's weight nearest to `requested`; ties go to the heavier one.
std::uint32_t nearest_font_weight(const BuiltinFontFamily& family, std::int64_t requested);
// For an extended style naming a built-in family, the nearest weight it
// has; otherwise `weight` unchanged.
std::uint32_t nearest_builtin_font_weight(const json::Value& style, std::uint32_t weight);
// "\fn<Family>\b<weight>" for a style naming a built-in family (weight from
// fontWeight rounded to hundreds within 100..900, 700 without one), else "".
std::string builtin_font_ass_override(const json::Value& style);
// <resources>/motion-templates/_fonts when it is a folder.
std::optional<std::filesystem::path> builtin_fonts_dir();

// One face of a built-in family: its weight and the file the manifest names
// for it (a plain file name inside the fonts folder).
struct BuiltinFontFace {
  std::string family;
  std::uint32_t weight = 0;
  std::string file;
};
// The face of a family named as `lookup_builtin_font_family` reads it,
// nearest to `weight`, from a manifest text; none for an unknown family or a
// face without a plain file name.
std::optional<BuiltinFontFace> builtin_font_face(std::string_view manifest, std::string_view family, std::int64_t weight);

}  // namespace vexlo::nle::resources
