// The whole settings document: defaults, readers and the two writers.
#include "vexlo/settings/settings_document.h"

#include "record_fields.h"

namespace vexlo::settings {

// The four sections have default functions of their own; the other fields keep what the
// construction of Settings gives them.
Settings default_settings() {
  Settings s;
  s.quickOverlay = default_quick_overlay_settings();
  s.editor = default_editor_settings();
  s.video = default_video_settings();
  s.teleprompter = default_teleprompter_settings();
  return s;
}

namespace {

// One table drives the reader and both writers, so names and order cannot drift apart.
// Absent::Fails marks the fields a document must contain; a field without it may be missing, which
// lets files written before that field existed still load. A new field should normally go in
// without the mark for the same reason.
constexpr auto kSettingsFields = [](auto& s, auto&& field) {
  field("interfaceLanguage", s.interfaceLanguage);
  field("interfaceTheme", s.interfaceTheme);
  field("shortcut", s.shortcut, Absent::Fails);
  field("groupShortcut", s.groupShortcut);
  field("screenshotShortcut", s.screenshotShortcut);
  field("screenshotGroupShortcut", s.screenshotGroupShortcut);
  field("screenshotDirectory", s.screenshotDirectory);
  field("screenshotFormat", s.screenshotFormat);
  field("screenshotQuality", s.screenshotQuality);
  field("screenshotCopy", s.screenshotCopy);
  field("screenshotSave", s.screenshotSave);
  field("screenshotSmartSelection", s.screenshotSmartSelection);
  field("screenshotMagnifier", s.screenshotMagnifier);
  field("screenshotCrosshair", s.screenshotCrosshair);
  field("ocrAlphabet", s.ocrAlphabet);
  field("preserveLineBreaks", s.preserveLineBreaks, Absent::Fails);
  field("hideAppDuringCapture", s.hideAppDuringCapture);
  field("notifications", s.notifications, Absent::Fails);
  field("sound", s.sound, Absent::Fails);
  field("screenshotSound", s.screenshotSound);
  field("screenshotSoundVolume", s.screenshotSoundVolume);
  field("autostart", s.autostart, Absent::Fails);
  field("quickOverlay", s.quickOverlay);
  field("editor", s.editor);
  field("video", s.video);
  field("teleprompter", s.teleprompter);
  field("agentBridgeEnabled", s.agentBridgeEnabled);
};

}  // namespace

Status read_json(const Node& n, Settings& s) {
  // Defaults go in first, so an optional field missing from the document ends up with its default
  // and not with what the caller's record held before.
  s = default_settings();
  return read_record("Settings", n, s, kSettingsFields);
}

Result<Settings> read_settings_json(std::string_view text) { return json::read_text<Settings>(text); }

Result<Settings> deserialize_settings_value(const Value& value) { return json::read_value<Settings>(value); }

void write_settings(const Settings& s, Writer& w) { write_record(s, w, kSettingsFields); }

// This is the text that goes into the file. settings_file_text measures it against the size limit,
// so a change of layout here also changes how much a user can save.
std::string write_settings_json(const Settings& settings) {
  Writer w(true);
  write_settings(settings, w);
  return w.take();
}

// Carries the same fields in the same order as the file text; only the Writer flag differs.
std::string write_settings_reply_json(const Settings& settings) {
  Writer w(false);
  write_settings(settings, w);
  return w.take();
}

}  // namespace vexlo::settings
