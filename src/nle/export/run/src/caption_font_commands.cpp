/*
 * Serves a built-in font face as a single JSON reply: family and weight pick a manifest entry, its
 * file is read from the font folder, and the bytes travel as Base64. Each lookup or read that
 * fails ends the command with its own rejection text.
 */
#include "vexlo/nle/export/run/caption_font_commands.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vexlo/core/base64.h"
#include "vexlo/core/bounded_read.h"
#include "vexlo/core/json.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle::export_run {

using vexlo::nle::resources::builtin_font_face;
using vexlo::nle::resources::builtin_font_manifest;
using vexlo::nle::resources::builtin_fonts_dir;

namespace {

// The face nearest `weight` of a built-in family: its family name as the
// manifest spells it, its weight and its file in standard Base64.
Result<commands::Reply> caption_font(const std::string& family, double weight) {
  // Must come before the clamp: NaN passes through std::clamp unchanged, and llround gives no
  // defined value for it.
  if (!std::isfinite(weight)) return commands::rejection("Caption font weight is not a number");
  // A weight of 1200 is looked up as 1000, 0 as 1 and 450.5 as 451.
  const auto face = builtin_font_face(builtin_font_manifest(), family, std::llround(std::clamp(weight, 1.0, 1000.0)));
  if (!face) return commands::rejection("Caption font is not one of the program's fonts: " + family);
  const auto dir = builtin_fonts_dir();
  if (!dir) return commands::rejection("The program's font folder is missing");
  auto bytes = fs::read_file_bounded(*dir / face->file, kCaptionFontLimit);
  if (!bytes.ok()) return commands::rejection("Caption font " + face->file + ": " + bytes.error().message);
  // The weight sent is the face's own, which can differ from the one asked for.
  return commands::Reply::json(
      json::Value{{"family", face->family}, {"weight", face->weight}, {"base64", encode_base64(*bytes)}});
}

}  // namespace

void register_nle_caption_font_commands(commands::CommandTable& table) {
  table.add("nle_caption_font", commands::Mode::Blocking, commands::args("family", "weight"), &caption_font);
}

}  // namespace vexlo::nle::export_run
