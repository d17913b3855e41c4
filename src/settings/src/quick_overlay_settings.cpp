// The quick-access window section and the payload its page receives.
#include <algorithm>
#include <set>

#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

std::string default_quick_overlay_activation() { return "ctrlHover"; }

std::vector<std::string> default_quick_overlay_actions() {
  return {"screenshot", "recognize", "screenshotGroup", "recognizeGroup", "copyLast", "settings"};
}

const std::vector<std::string>& quick_overlay_action_names() {
  static const std::vector<std::string> names = {
      "screenshot", "recognize",   "screenshotGroup", "recognizeGroup",     "copyLast",       "settings",
      "stitch",     "gallery",     "recordQuick",     "recordPresentation", "clearTextGroup", "clearScreenshotGroup"};
  return names;
}

QuickOverlaySettings default_quick_overlay_settings() {
  QuickOverlaySettings s;
  s.actions = default_quick_overlay_actions();
  s.positionVersion = kQuickOverlayPositionVersion;
  return s;
}

Status read_json(const Node& n, QuickOverlaySettings& s) {
  // A present section that lacks `positionVersion` reads as version 0, so
  // the start-up normalisation drops a position saved under an older scheme.
  s = default_quick_overlay_settings();
  s.positionVersion = 0;
  return json::RecordReader("QuickOverlaySettings")
      .defaulted("enabled", s.enabled)
      .defaulted("alwaysOnTop", s.alwaysOnTop)
      .defaulted("opacity", s.opacity)
      .defaulted("activation", s.activation)
      .defaulted("actions", s.actions)
      .defaulted("positionX", s.positionX)
      .defaulted("positionY", s.positionY)
      .defaulted("positionVersion", s.positionVersion)
      .read(n);
}

Result<QuickOverlaySettings> deserialize_quick_overlay_settings(const Value& value) {
  return json::read_value<QuickOverlaySettings>(value);
}

namespace {
void write_optional_i32(Writer& w, std::string_view key, const std::optional<std::int32_t>& v) {
  w.key(key);
  if (v) w.integer(*v);
  else w.null();
}
void write_strings(Writer& w, std::string_view key, const std::vector<std::string>& items) {
  w.key(key).begin_array();
  for (const std::string& item : items) w.string(item);
  w.end_array();
}
}  // namespace

void write_quick_overlay_settings_json(const QuickOverlaySettings& s, Writer& w) {
  w.begin_object()
      .member("enabled", s.enabled)
      .member("alwaysOnTop", s.alwaysOnTop)
      .member("opacity", s.opacity)
      .member("activation", s.activation);
  write_strings(w, "actions", s.actions);
  write_optional_i32(w, "positionX", s.positionX);
  write_optional_i32(w, "positionY", s.positionY);
  w.member("positionVersion", s.positionVersion).end_object();
}

bool quick_overlay_settings_are_valid(const QuickOverlaySettings& s) {
  if (s.activation != "hover" && s.activation != "click" && s.activation != "ctrlHover") return false;
  if (s.opacity < 5 || s.opacity > 100) return false;
  if (s.actions.empty() || s.actions.size() > 6) return false;
  std::set<std::string> seen;
  const auto& names = quick_overlay_action_names();
  for (const std::string& action : s.actions) {
    if (!seen.insert(action).second) return false;
    if (std::find(names.begin(), names.end(), action) == names.end()) return false;
  }
  return true;
}

std::string write_quick_overlay_payload_json(const QuickOverlayPayload& p) {
  Writer w;
  w.begin_object()
      .member("interfaceLanguage", p.interfaceLanguage)
      .member("interfaceTheme", p.interfaceTheme)
      .member("activation", p.activation)
      .member("opacity", p.opacity);
  write_strings(w, "actions", p.actions);
  w.member("videoPhase", p.videoPhase).member("layout", p.layout).end_object();
  return w.take();
}

}  // namespace vexlo::settings
