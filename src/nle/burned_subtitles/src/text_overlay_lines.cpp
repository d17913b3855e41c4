/*
 * Writes one Dialogue line for each clip on a visible overlay track that has an enabled text
 * overlay with text and time left inside the sequence. Tracks are taken in the sequence's order,
 * and each line carries its own position, font, size and colours as override tags ahead of the
 * escaped text. The font tags come from the built-in fonts first and then from the library map; if
 * neither knows the family, no font tag is written. The first write error ends the run, with
 * earlier lines already handed to the writer.
 */
#include <algorithm>
#include <cmath>

#include "vexlo/nle/captions/style_values.h"
#include "telemetry_lines.h"
#include "vexlo/nle/subtitles/ass_text.h"
#include "vexlo/nle/captions/caption_text.h"
#include "vexlo/nle/document/effect_parameters.h"
#include "vexlo/nle/document/evaluation.h"
#include "vexlo/nle/document/parameters.h"
#include "vexlo/nle/document/rules.h"
#include "vexlo/nle/resources/builtin_fonts.h"

namespace vexlo::nle::burned_subtitles::telemetry_lines {

using vexlo::nle::resources::builtin_font_ass_override;
using vexlo::nle::subtitles::AssWriter;
using vexlo::nle::subtitles::alpha_of_opacity;
using vexlo::nle::subtitles::ass_colour;
using vexlo::nle::subtitles::escape_ass_text;
using vexlo::nle::subtitles::fixed3;
using vexlo::nle::subtitles::format_ass_time;
using vexlo::nle::subtitles::hex_byte;
using vexlo::nle::subtitles::kTelemetryAssCode;
using vexlo::nle::captions::trim_caption_space;

namespace {

// A text overlay's entry in its effect table; a name the table lacks does
// not build.
consteval const ParameterSpec& overlay(std::string_view name) { return effect_parameter("textOverlay", name); }

// A switched-off overlay draws nothing: the first one that is on is drawn.
const Effect* text_overlay_effect(const Clip& clip) { return first_enabled_custom_role(clip.effects, "textOverlay"); }

// The built-in font lookup takes a JSON object, so the parameter map is copied into one.
json::Value as_object(const ParameterMap& parameters) {
  json::Value out = json::Value::object();
  for (const auto& [key, value] : parameters) out[key] = value;
  return out;
}

// A library font drawn by the family its file names; its one face is made
// bold by the renderer when the weight asks for more than it has.
std::string library_font_override(const ParameterMap& p, const LibraryFontFamilies& library_fonts) {
  const auto family = p.find("fontFamily");
  if (family == p.end() || !family->second.is_string()) return "";
  const auto found = library_fonts.find(family->second.get<std::string>());
  if (found == library_fonts.end()) return "";
  // Rounded to the nearest hundred, halves upwards: 640 gives \b600 and 650 gives \b700. The
  // family goes in unescaped, so the map must hold only names without backslashes, braces or line
  // breaks, as family_of ensures.
  const long weight = std::lround(number_parameter(p, overlay("fontWeight")) / 100) * 100;
  return "\\fn" + found->second + "\\b" + std::to_string(weight);
}

std::string font_override(const ParameterMap& p, const LibraryFontFamilies& library_fonts) {
  std::string builtin = builtin_font_ass_override(as_object(p));
  return builtin.empty() ? library_font_override(p, library_fonts) : builtin;
}

}  // namespace

Status write_text_overlays(AssWriter& writer, const Document& document, const Sequence& sequence,
                          const LibraryFontFamilies& library_fonts) {
  const bool solo = sequence_has_solo(document, sequence);
  const double w = sequence.width, h = sequence.height;
  for (const std::string& id : sequence.trackIds) {
    const auto found = document.tracks.find(id);
    if (found == document.tracks.end()) continue;
    const Track& track = found->second;
    // Once the sequence has a solo track, overlay tracks that are not solo themselves are left
    // out.
    if (track.kind != "overlay" || !track.visible || (solo && !track.solo)) continue;
    for (const Clip& clip : track.clips) {
      const Effect* effect = text_overlay_effect(clip);
      if (effect == nullptr) continue;
      const ParameterMap& p = effect->parameters;
      const std::string raw = string_parameter(p, overlay("text"));
      // The trimmed text is a view, so raw has to stay alive until the line is built.
      const std::string_view text = trim_caption_space(raw);
      if (text.empty()) continue;
      const std::int64_t start = std::max<std::int64_t>(clip.timelineStartUs, 0);
      // The end is counted from the clip's unclamped start, so a clip at -500,000 lasting
      // 2,000,000 shows from 0 to 1,500,000. The saturating sum keeps a huge duration from
      // wrapping to a negative end before it is cut to the sequence's length.
      const std::int64_t end = std::min(saturating_add(clip.timelineStartUs, clip.durationUs), sequence.durationUs);
      if (end <= start) continue;
      const double opacity = number_parameter(p, overlay("backgroundOpacity"));
      // \an5 makes \pos the middle of the text. x and y are fractions of the frame, so x = 0.5 in
      // a width of 1920 gives 960.000, while fontSize is written unscaled. The background opacity
      // drives the border: its alpha goes into \3a, and at zero or below the border width is 0
      // instead of 10. The text is escaped because its own braces or backslashes could otherwise
      // be read as tags.
      const std::string line =
          "Dialogue: 4," + format_ass_time(start) + "," + format_ass_time(end) + ",Text,,0,0,0,,{\\an5\\pos(" +
          fixed3(number_parameter(p, overlay("x")) * w) + "," +
          fixed3(number_parameter(p, overlay("y")) * h) + ")" +
          font_override(p, library_fonts) + "\\fs" + fixed3(number_parameter(p, overlay("fontSize"))) + "\\1c&H" +
          ass_colour(find_parameter(p, "color"), overlay("color").text) + "&\\3c&H111513&\\3a&H" +
          hex_byte(alpha_of_opacity(opacity)) + "&\\bord" + (opacity > 0 ? "10" : "0") + "\\shad0}" +
          escape_ass_text(text) + "\n";
      Status written = writer.write(line);
      if (!written.ok()) return make_error(kTelemetryAssCode, "Write text overlay: " + written.error().message);
    }
  }
  return {};
}

}  // namespace vexlo::nle::burned_subtitles::telemetry_lines
