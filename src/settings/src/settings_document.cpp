// The whole settings document: defaults, readers and the two writers.
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

Settings default_settings() {
  Settings s;
  s.quickOverlay = default_quick_overlay_settings();
  s.editor = default_editor_settings();
  s.video = default_video_settings();
  s.teleprompter = default_teleprompter_settings();
  return s;
}

Status read_json(const Node& n, Settings& s) {
  s = default_settings();
  return json::RecordReader("Settings")
      .defaulted("interfaceLanguage", s.interfaceLanguage)
      .defaulted("interfaceTheme", s.interfaceTheme)
      .required("shortcut", s.shortcut)
      .defaulted("groupShortcut", s.groupShortcut)
      .defaulted("screenshotShortcut", s.screenshotShortcut)
      .defaulted("screenshotGroupShortcut", s.screenshotGroupShortcut)
      .defaulted("screenshotDirectory", s.screenshotDirectory)
      .defaulted("screenshotFormat", s.screenshotFormat)
      .defaulted("screenshotQuality", s.screenshotQuality)
      .defaulted("screenshotCopy", s.screenshotCopy)
      .defaulted("screenshotSave", s.screenshotSave)
      .defaulted("screenshotSmartSelection", s.screenshotSmartSelection)
      .defaulted("screenshotMagnifier", s.screenshotMagnifier)
      .defaulted("screenshotCrosshair", s.screenshotCrosshair)
      .defaulted("ocrAlphabet", s.ocrAlphabet)
      .required("preserveLineBreaks", s.preserveLineBreaks)
      .defaulted("hideAppDuringCapture", s.hideAppDuringCapture)
      .required("notifications", s.notifications)
      .required("sound", s.sound)
      .defaulted("screenshotSound", s.screenshotSound)
      .defaulted("screenshotSoundVolume", s.screenshotSoundVolume)
      .required("autostart", s.autostart)
      .defaulted("quickOverlay", s.quickOverlay)
      .defaulted("editor", s.editor)
      .defaulted("video", s.video)
      .defaulted("teleprompter", s.teleprompter)
      .defaulted("agentBridgeEnabled", s.agentBridgeEnabled)
      .read(n);
}

Result<Settings> read_settings_json(std::string_view text) { return json::read_text<Settings>(text); }

Result<Settings> deserialize_settings_value(const Value& value) { return json::read_value<Settings>(value); }

void write_settings(const Settings& s, Writer& w) {
  w.begin_object()
      .member("interfaceLanguage", s.interfaceLanguage)
      .member("interfaceTheme", s.interfaceTheme)
      .member("shortcut", s.shortcut)
      .member("groupShortcut", s.groupShortcut)
      .member("screenshotShortcut", s.screenshotShortcut)
      .member("screenshotGroupShortcut", s.screenshotGroupShortcut)
      .member("screenshotDirectory", s.screenshotDirectory)
      .member("screenshotFormat", s.screenshotFormat)
      .member("screenshotQuality", s.screenshotQuality)
      .member("screenshotCopy", s.screenshotCopy)
      .member("screenshotSave", s.screenshotSave)
      .member("screenshotSmartSelection", s.screenshotSmartSelection)
      .member("screenshotMagnifier", s.screenshotMagnifier)
      .member("screenshotCrosshair", s.screenshotCrosshair)
      .member("ocrAlphabet", s.ocrAlphabet)
      .member("preserveLineBreaks", s.preserveLineBreaks)
      .member("hideAppDuringCapture", s.hideAppDuringCapture)
      .member("notifications", s.notifications)
      .member("sound", s.sound)
      .member("screenshotSound", s.screenshotSound)
      .member("screenshotSoundVolume", s.screenshotSoundVolume)
      .member("autostart", s.autostart);
  w.key("quickOverlay");
  write_quick_overlay_settings_json(s.quickOverlay, w);
  w.key("editor");
  write_editor_settings_json(s.editor, w);
  w.key("video");
  write_video_settings_json(s.video, w);
  w.key("teleprompter");
  write_teleprompter_settings_json(s.teleprompter, w);
  w.member("agentBridgeEnabled", s.agentBridgeEnabled).end_object();
}

std::string write_settings_json(const Settings& settings) {
  Writer w(true);
  write_settings(settings, w);
  return w.take();
}

std::string write_settings_reply_json(const Settings& settings) {
  Writer w(false);
  write_settings(settings, w);
  return w.take();
}

}  // namespace vexlo::settings
