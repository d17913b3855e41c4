// The annotation section: starting styles of the markup tools.
#include <algorithm>
#include <set>

#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"
#include "record_fields.h"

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

namespace {

constexpr auto kEditorFields = [](auto& s, auto&& field) {
  field("presetVersion", s.presetVersion);
  field("annotationColor", s.annotationColor);
  field("strokeWidth", s.strokeWidth);
  field("textFont", s.textFont);
  field("textSize", s.textSize);
  field("textColor", s.textColor);
  field("textOutlineEnabled", s.textOutlineEnabled);
  field("textOutlineColor", s.textOutlineColor);
  field("textOutlineWidth", s.textOutlineWidth);
  field("arrowStyle", s.arrowStyle);
  field("arrowColor", s.arrowColor);
  field("arrowWidth", s.arrowWidth);
  field("arrowOutlineEnabled", s.arrowOutlineEnabled);
  field("arrowOutlineColor", s.arrowOutlineColor);
  field("arrowOutlineWidth", s.arrowOutlineWidth);
  field("highlightColor", s.highlightColor);
  field("spotlightBlur", s.spotlightBlur);
  field("speechFillColor", s.speechFillColor);
  field("speechTextColor", s.speechTextColor);
  field("speechOutlineColor", s.speechOutlineColor);
  field("stepFillColor", s.stepFillColor);
  field("stepTextColor", s.stepTextColor);
  field("stepSize", s.stepSize);
  field("visibleTools", s.visibleTools);
  field("customFontPath", s.customFontPath);
  field("customFontName", s.customFontName);
  field("customArrowPath", s.customArrowPath);
  field("customArrowName", s.customArrowName);
};

}  // namespace

Status read_json(const Node& n, EditorSettings& s) {
  // A present section without some key takes the absent-key value, which
  // differs from the section default in two fields: styles of version 0 and
  // the text outline on, so that the start-up upgrade treats them as old.
  s = default_editor_settings();
  s.presetVersion = 0;
  s.textOutlineEnabled = true;
  return read_record("EditorSettings", n, s, kEditorFields);
}

Result<EditorSettings> read_annotation_preset_value(const Value& value) {
  return json::read_value<EditorSettings>(value);
}

void write_json(const EditorSettings& s, Writer& w) { write_record(s, w, kEditorFields); }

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
