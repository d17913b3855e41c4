// The quick-access window section and the payload its page receives.
#include <algorithm>
#include <set>

#include "vexlo/settings/settings_document.h"
#include "record_fields.h"

namespace vexlo::settings {

std::string default_quick_overlay_activation() { return "ctrlHover"; }

// Six entries is also the most that quick_overlay_settings_are_valid accepts, so adding a default
// means dropping one or raising that limit.
std::vector<std::string> default_quick_overlay_actions() {
  return {"screenshot", "recognize", "screenshotGroup", "recognizeGroup", "copyLast", "settings"};
}

// A name missing from this list makes the whole section invalid. The list is static, so it is
// built once and the returned reference stays valid.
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

namespace {

// One table serves reading and writing: the generic s binds to a mutable or a const record, so a
// field added here gets the same name in both directions.
constexpr auto kQuickOverlayFields = [](auto& s, auto&& field) {
  field("enabled", s.enabled);
  field("alwaysOnTop", s.alwaysOnTop);
  field("opacity", s.opacity);
  field("activation", s.activation);
  field("actions", s.actions);
  field("positionX", s.positionX);
  field("positionY", s.positionY);
  field("positionVersion", s.positionVersion);
};

}  // namespace

Status read_json(const Node& n, QuickOverlaySettings& s) {
  // A present section that lacks `positionVersion` reads as version 0, so
  // the start-up normalisation drops a position saved under an older scheme.
  s = default_quick_overlay_settings();
  // Must follow the line above, which sets the current version. Version 0 falls under the "<= 2"
  // test in normalize_loaded_settings, which clears both coordinates.
  s.positionVersion = 0;
  return read_record("QuickOverlaySettings", n, s, kQuickOverlayFields);
}

Result<QuickOverlaySettings> deserialize_quick_overlay_settings(const Value& value) {
  return json::read_value<QuickOverlaySettings>(value);
}

void write_json(const QuickOverlaySettings& s, Writer& w) { write_record(s, w, kQuickOverlayFields); }

bool quick_overlay_settings_are_valid(const QuickOverlaySettings& s) {
  if (s.activation != "hover" && s.activation != "click" && s.activation != "ctrlHover") return false;
  // Both ends are allowed: 5 and 100 pass, 4 and 101 fail.
  if (s.opacity < 5 || s.opacity > 100) return false;
  if (s.actions.empty() || s.actions.size() > 6) return false;
  std::set<std::string> seen;
  const auto& names = quick_overlay_action_names();
  for (const std::string& action : s.actions) {
    // insert reports false for a name already seen, so "copyLast" given twice fails even though
    // the name itself is known.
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
  // The list is written as a separate key and value between the two member chains. The object
  // stays open until end_object, so the calls must keep this order.
  w.key("actions");
  write_value(w, p.actions);
  w.member("videoPhase", p.videoPhase).member("layout", p.layout).end_object();
  return w.take();
}

}  // namespace vexlo::settings
