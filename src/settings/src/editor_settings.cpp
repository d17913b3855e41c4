// The annotation section: starting styles of the markup tools.
#include <algorithm>
#include <set>

#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

const std::vector<std::string>& annotation_tool_names() {
  static const std::vector<std::string> names = {
      "capture", "capture-ellipse", "capture-free", "move",  "rect",     "ellipse",
      "freehand", "sticker",        "line",         "arrow", "text",     "blur",
      "pixelate", "highlight",      "spotlight",    "speech", "step",    "eyedropper"};
  return names;
}

EditorSettings default_editor_settings() {
  EditorSettings s;
  s.visibleTools = annotation_tool_names();
  return s;
}

Status read_json(const Node& n, EditorSettings& s) {
  // A present section without some key takes the absent-key value, which
  // differs from the section default in two fields: styles of version 0 and
  // the text outline on, so that the start-up upgrade treats them as old.
  s = default_editor_settings();
  s.presetVersion = 0;
  s.textOutlineEnabled = true;
  return json::RecordReader("EditorSettings")
      .defaulted("presetVersion", s.presetVersion)
      .defaulted("annotationColor", s.annotationColor)
      .defaulted("strokeWidth", s.strokeWidth)
      .defaulted("textFont", s.textFont)
      .defaulted("textSize", s.textSize)
      .defaulted("textColor", s.textColor)
      .defaulted("textOutlineEnabled", s.textOutlineEnabled)
      .defaulted("textOutlineColor", s.textOutlineColor)
      .defaulted("textOutlineWidth", s.textOutlineWidth)
      .defaulted("arrowStyle", s.arrowStyle)
      .defaulted("arrowColor", s.arrowColor)
      .defaulted("arrowWidth", s.arrowWidth)
      .defaulted("arrowOutlineEnabled", s.arrowOutlineEnabled)
      .defaulted("arrowOutlineColor", s.arrowOutlineColor)
      .defaulted("arrowOutlineWidth", s.arrowOutlineWidth)
      .defaulted("highlightColor", s.highlightColor)
      .defaulted("spotlightBlur", s.spotlightBlur)
      .defaulted("speechFillColor", s.speechFillColor)
      .defaulted("speechTextColor", s.speechTextColor)
      .defaulted("speechOutlineColor", s.speechOutlineColor)
      .defaulted("stepFillColor", s.stepFillColor)
      .defaulted("stepTextColor", s.stepTextColor)
      .defaulted("stepSize", s.stepSize)
      .defaulted("visibleTools", s.visibleTools)
      .defaulted("customFontPath", s.customFontPath)
      .defaulted("customFontName", s.customFontName)
      .defaulted("customArrowPath", s.customArrowPath)
      .defaulted("customArrowName", s.customArrowName)
      .read(n);
}

Result<EditorSettings> read_annotation_preset_value(const Value& value) {
  return json::read_value<EditorSettings>(value);
}

void write_editor_settings_json(const EditorSettings& s, Writer& w) {
  w.begin_object()
      .member("presetVersion", s.presetVersion)
      .member("annotationColor", s.annotationColor)
      .member("strokeWidth", s.strokeWidth)
      .member("textFont", s.textFont)
      .member("textSize", s.textSize)
      .member("textColor", s.textColor)
      .member("textOutlineEnabled", s.textOutlineEnabled)
      .member("textOutlineColor", s.textOutlineColor)
      .member("textOutlineWidth", s.textOutlineWidth)
      .member("arrowStyle", s.arrowStyle)
      .member("arrowColor", s.arrowColor)
      .member("arrowWidth", s.arrowWidth)
      .member("arrowOutlineEnabled", s.arrowOutlineEnabled)
      .member("arrowOutlineColor", s.arrowOutlineColor)
      .member("arrowOutlineWidth", s.arrowOutlineWidth)
      .member("highlightColor", s.highlightColor)
      .member("spotlightBlur", s.spotlightBlur)
      .member("speechFillColor", s.speechFillColor)
      .member("speechTextColor", s.speechTextColor)
      .member("speechOutlineColor", s.speechOutlineColor)
      .member("stepFillColor", s.stepFillColor)
      .member("stepTextColor", s.stepTextColor)
      .member("stepSize", s.stepSize);
  w.key("visibleTools").begin_array();
  for (const std::string& tool : s.visibleTools) w.string(tool);
  w.end_array()
      .member("customFontPath", s.customFontPath)
      .member("customFontName", s.customFontName)
      .member("customArrowPath", s.customArrowPath)
      .member("customArrowName", s.customArrowName)
      .end_object();
}

bool upgrade_editor_preset(EditorSettings& s) {
  if (s.presetVersion >= 2) return false;
  if (s.textOutlineWidth == 2) {
    s.textOutlineEnabled = false;
    s.textOutlineWidth = 1;
  }
  if (equals_ascii_case_insensitive(s.speechTextColor, s.speechFillColor)) s.speechTextColor = "#171923";
  s.presetVersion = 2;
  return true;
}

bool is_annotation_color(std::string_view text) {
  if (text.size() != 7 || text[0] != '#') return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

bool validate_annotation_settings(const EditorSettings& s) {
  for (const std::string* color :
       {&s.annotationColor, &s.textColor, &s.textOutlineColor, &s.arrowColor, &s.arrowOutlineColor,
        &s.highlightColor, &s.speechFillColor, &s.speechTextColor, &s.speechOutlineColor, &s.stepFillColor,
        &s.stepTextColor}) {
    if (!is_annotation_color(*color)) return false;
  }
  if (s.strokeWidth < 1 || s.strokeWidth > 24 || s.arrowWidth < 1 || s.arrowWidth > 24) return false;
  if (s.textSize < 10 || s.textSize > 160) return false;
  if (s.textOutlineWidth > 12 || s.arrowOutlineWidth > 12) return false;
  if (s.spotlightBlur < 4 || s.spotlightBlur > 40) return false;
  if (s.stepSize < 20 || s.stepSize > 120) return false;
  static const std::set<std::string> fonts = {"sans", "mono", "serif", "custom", "display"};
  static const std::set<std::string> arrows = {"filled", "double", "custom", "classic"};
  if (!fonts.count(s.textFont) || !arrows.count(s.arrowStyle)) return false;
  if (s.visibleTools.empty()) return false;
  std::set<std::string> seen;
  const auto& names = annotation_tool_names();
  bool capture_tool = false;
  for (const std::string& tool : s.visibleTools) {
    if (!seen.insert(tool).second) return false;
    if (std::find(names.begin(), names.end(), tool) == names.end()) return false;
    if (tool == "capture" || tool == "capture-ellipse" || tool == "capture-free") capture_tool = true;
  }
  return capture_tool;
}

}  // namespace vexlo::settings
