// The teleprompter section: style, reading, window, shortcuts and voice.
#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"

namespace vexlo::settings {

TeleprompterStyleSettings default_teleprompter_style() { return TeleprompterStyleSettings{}; }
TeleprompterVoiceSettings default_teleprompter_voice_settings() { return TeleprompterVoiceSettings{}; }

TeleprompterKeyboardShortcuts default_teleprompter_keyboard_shortcuts() {
  TeleprompterKeyboardShortcuts k;
  k.playPause = "Space";
  k.rewindTenWords = "Alt+ArrowLeft";
  k.previousSection = "Alt+PageUp";
  k.nextSection = "Alt+PageDown";
  k.previousBookmark = "Ctrl+Alt+ArrowUp";
  k.nextBookmark = "Ctrl+Alt+ArrowDown";
  k.speedDecrease = "Alt+ArrowDown";
  k.speedIncrease = "Alt+ArrowUp";
  k.undoJump = "Alt+Backspace";
  return k;
}

TeleprompterSettings default_teleprompter_settings() {
  TeleprompterSettings s;
  s.style = default_teleprompter_style();
  s.voice = default_teleprompter_voice_settings();
  s.keyboardShortcuts = default_teleprompter_keyboard_shortcuts();
  return s;
}

// ---- reading ------------------------------------------------------------

Status read_json(const Node& n, TeleprompterFontRef& out) {
  using json::Kind;
  auto read_kind = [](const Node& tag, TeleprompterFontRef::Kind& kind) -> Status {
    std::string text;
    VX_TRY(json::read_field(tag, text));
    if (text == "builtin") kind = TeleprompterFontRef::Kind::Builtin;
    else if (text == "library") kind = TeleprompterFontRef::Kind::Library;
    else return json::custom_error("unknown variant `" + text + "`, expected `builtin` or `library`", tag);
    return {};
  };
  if (n.kind == Kind::Array) {
    if (n.items.empty()) return json::invalid_length(0, "tuple variant TeleprompterFontRef with 2 elements", n);
    TeleprompterFontRef ref;
    VX_TRY(read_kind(n.items[0], ref.kind));
    if (n.items.size() < 2) return json::invalid_length(1, "tuple variant TeleprompterFontRef with 2 elements", n);
    if (n.items.size() > 2) return json::invalid_length(n.items.size(), "fewer elements in array", n);
    VX_TRY(json::read_field(n.items[1], ref.id));
    out = std::move(ref);
    return {};
  }
  if (n.kind != Kind::Object) return json::invalid_type(n, "internally tagged enum TeleprompterFontRef");
  const Node* tag = n.find("kind");
  if (!tag) return json::missing_field("kind", n);
  TeleprompterFontRef ref;
  VX_TRY(read_kind(*tag, ref.kind));
  const char* key = ref.kind == TeleprompterFontRef::Kind::Builtin ? "id" : "fontId";
  bool seen = false;
  for (const auto& [k, v] : n.members) {
    if (k == "kind") continue;
    if (k != key) continue;
    if (seen) return json::duplicate_field(key, v);
    seen = true;
    VX_TRY(json::read_field(v, ref.id));
  }
  if (!seen) return json::missing_field(key, n);
  out = std::move(ref);
  return {};
}

Status read_json(const Node& n, TeleprompterStyleSettings& s) {
  s = default_teleprompter_style();
  return json::RecordReader("TeleprompterStyleSettings")
      .defaulted("fontRef", s.fontRef)
      .defaulted("fontSizePx", s.fontSizePx)
      .defaulted("fontWeight", s.fontWeight)
      .defaulted("lineHeightPercent", s.lineHeightPercent)
      .defaulted("letterSpacingTenthsPx", s.letterSpacingTenthsPx)
      .defaulted("alignment", s.alignment)
      .defaulted("columnWidthPercent", s.columnWidthPercent)
      .defaulted("backgroundPreset", s.backgroundPreset)
      .defaulted("backgroundOpacityPercent", s.backgroundOpacityPercent)
      .defaulted("textOpacityPercent", s.textOpacityPercent)
      .read(n);
}

Status read_json(const Node& n, TeleprompterReadingSettings& s) {
  s = TeleprompterReadingSettings{};
  return json::RecordReader("TeleprompterReadingSettings")
      .defaulted("readLineEnabled", s.readLineEnabled)
      .defaulted("readLinePositionPercent", s.readLinePositionPercent)
      .defaulted("showProgress", s.showProgress)
      .defaulted("showRemainingTime", s.showRemainingTime)
      .read(n);
}

Status read_json(const Node& n, TeleprompterWindowSettings& s) {
  s = TeleprompterWindowSettings{};
  return json::RecordReader("TeleprompterWindowSettings")
      .defaulted("alwaysOnTop", s.alwaysOnTop)
      .defaulted("passThroughDuringRecording", s.passThroughDuringRecording)
      .read(n);
}

Status read_json(const Node& n, TeleprompterGlobalShortcuts& s) {
  s = TeleprompterGlobalShortcuts{};
  return json::RecordReader("TeleprompterGlobalShortcuts")
      .defaulted("showHide", s.showHide)
      .defaulted("playPause", s.playPause)
      .defaulted("rewindTenWords", s.rewindTenWords)
      .defaulted("speedDecrease", s.speedDecrease)
      .defaulted("speedIncrease", s.speedIncrease)
      .read(n);
}

Status read_json(const Node& n, TeleprompterKeyboardShortcuts& s) {
  // A missing key keeps its default binding; an explicit null switches it off.
  s = default_teleprompter_keyboard_shortcuts();
  return json::RecordReader("TeleprompterKeyboardShortcuts")
      .defaulted("playPause", s.playPause)
      .defaulted("rewindTenWords", s.rewindTenWords)
      .defaulted("previousSection", s.previousSection)
      .defaulted("nextSection", s.nextSection)
      .defaulted("previousBookmark", s.previousBookmark)
      .defaulted("nextBookmark", s.nextBookmark)
      .defaulted("speedDecrease", s.speedDecrease)
      .defaulted("speedIncrease", s.speedIncrease)
      .defaulted("undoJump", s.undoJump)
      .read(n);
}

Status read_json(const Node& n, TeleprompterVoiceSettings& s) {
  s = default_teleprompter_voice_settings();
  return json::RecordReader("TeleprompterVoiceSettings")
      .defaulted("language", s.language)
      .defaulted("recovery", s.recovery)
      .defaulted("profile", s.profile)
      .read(n);
}

Status read_json(const Node& n, TeleprompterSettings& s) {
  s = default_teleprompter_settings();
  return json::RecordReader("TeleprompterSettings")
      .defaulted("schemaVersion", s.schemaVersion)
      .defaulted("preferredMode", s.preferredMode)
      .defaulted("voiceFallbackMode", s.voiceFallbackMode)
      .defaulted("manualStepLines", s.manualStepLines)
      .defaulted("autoWordsPerMinute", s.autoWordsPerMinute)
      .defaulted("loop", s.loop)
      .defaulted("startDelaySeconds", s.startDelaySeconds)
      .defaulted("resumeLeadInSeconds", s.resumeLeadInSeconds)
      .defaulted("style", s.style)
      .defaulted("reading", s.reading)
      .defaulted("window", s.window)
      .defaulted("globalShortcuts", s.globalShortcuts)
      .defaulted("keyboardShortcuts", s.keyboardShortcuts)
      .defaulted("voice", s.voice)
      .read(n);
}

Result<TeleprompterSettings> deserialize_teleprompter_settings(const Value& value) {
  return json::read_value<TeleprompterSettings>(value);
}

// ---- writing ------------------------------------------------------------

namespace {
void write_binding(Writer& w, std::string_view key, const std::optional<std::string>& binding) {
  w.key(key);
  if (binding) w.string(*binding);
  else w.null();
}
}  // namespace

void write_teleprompter_settings_json(const TeleprompterSettings& s, Writer& w) {
  w.begin_object()
      .member("schemaVersion", s.schemaVersion)
      .member("preferredMode", s.preferredMode)
      .member("voiceFallbackMode", s.voiceFallbackMode)
      .member("manualStepLines", s.manualStepLines)
      .member("autoWordsPerMinute", s.autoWordsPerMinute)
      .member("loop", s.loop)
      .member("startDelaySeconds", s.startDelaySeconds)
      .member("resumeLeadInSeconds", s.resumeLeadInSeconds);
  const TeleprompterStyleSettings& st = s.style;
  w.key("style").begin_object().key("fontRef").begin_object();
  if (st.fontRef.kind == TeleprompterFontRef::Kind::Builtin) w.member("kind", "builtin").member("id", st.fontRef.id);
  else w.member("kind", "library").member("fontId", st.fontRef.id);
  w.end_object()
      .member("fontSizePx", st.fontSizePx)
      .member("fontWeight", st.fontWeight)
      .member("lineHeightPercent", st.lineHeightPercent)
      .member("letterSpacingTenthsPx", st.letterSpacingTenthsPx)
      .member("alignment", st.alignment)
      .member("columnWidthPercent", st.columnWidthPercent)
      .member("backgroundPreset", st.backgroundPreset)
      .member("backgroundOpacityPercent", st.backgroundOpacityPercent)
      .member("textOpacityPercent", st.textOpacityPercent)
      .end_object();
  w.key("reading")
      .begin_object()
      .member("readLineEnabled", s.reading.readLineEnabled)
      .member("readLinePositionPercent", s.reading.readLinePositionPercent)
      .member("showProgress", s.reading.showProgress)
      .member("showRemainingTime", s.reading.showRemainingTime)
      .end_object();
  w.key("window")
      .begin_object()
      .member("alwaysOnTop", s.window.alwaysOnTop)
      .member("passThroughDuringRecording", s.window.passThroughDuringRecording)
      .end_object();
  const TeleprompterGlobalShortcuts& g = s.globalShortcuts;
  w.key("globalShortcuts").begin_object();
  write_binding(w, "showHide", g.showHide);
  write_binding(w, "playPause", g.playPause);
  write_binding(w, "rewindTenWords", g.rewindTenWords);
  write_binding(w, "speedDecrease", g.speedDecrease);
  write_binding(w, "speedIncrease", g.speedIncrease);
  w.end_object();
  const TeleprompterKeyboardShortcuts& k = s.keyboardShortcuts;
  w.key("keyboardShortcuts").begin_object();
  write_binding(w, "playPause", k.playPause);
  write_binding(w, "rewindTenWords", k.rewindTenWords);
  write_binding(w, "previousSection", k.previousSection);
  write_binding(w, "nextSection", k.nextSection);
  write_binding(w, "previousBookmark", k.previousBookmark);
  write_binding(w, "nextBookmark", k.nextBookmark);
  write_binding(w, "speedDecrease", k.speedDecrease);
  write_binding(w, "speedIncrease", k.speedIncrease);
  write_binding(w, "undoJump", k.undoJump);
  w.end_object();
  w.key("voice")
      .begin_object()
      .member("language", s.voice.language)
      .member("recovery", s.voice.recovery)
      .member("profile", s.voice.profile)
      .end_object();
  w.end_object();
}

// ---- checks ---------------------------------------------------------------

bool validate_teleprompter_style(const TeleprompterStyleSettings& s) {
  const std::string& id = s.fontRef.id;
  if (s.fontRef.kind == TeleprompterFontRef::Kind::Library) {
    if (id.size() != 69 || id.compare(0, 5, "font:") != 0) return false;
    for (std::size_t i = 5; i < id.size(); ++i) {
      char c = id[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
  } else {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
      if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  if (s.fontSizePx < 18 || s.fontSizePx > 96) return false;
  if (s.fontWeight < 300 || s.fontWeight > 800) return false;
  if (s.lineHeightPercent < 100 || s.lineHeightPercent > 180) return false;
  if (s.letterSpacingTenthsPx < -20 || s.letterSpacingTenthsPx > 40) return false;
  if (s.alignment != "left" && s.alignment != "right" && s.alignment != "center") return false;
  if (s.columnWidthPercent < 40 || s.columnWidthPercent > 100) return false;
  if (s.backgroundPreset != "clear" && s.backgroundPreset != "glass" && s.backgroundPreset != "solid") return false;
  if (s.backgroundOpacityPercent < 5 || s.backgroundOpacityPercent > 100) return false;
  return s.textOpacityPercent >= 40 && s.textOpacityPercent <= 100;
}

namespace {
bool binding_is_valid(const std::optional<std::string>& binding) {
  if (!binding) return true;
  std::size_t length = trim_unicode_whitespace(*binding).size();
  return length >= 1 && length <= 128;
}
}  // namespace

bool teleprompter_global_shortcuts_are_valid(const TeleprompterGlobalShortcuts& g) {
  for (const auto* b : {&g.showHide, &g.playPause, &g.rewindTenWords, &g.speedDecrease, &g.speedIncrease})
    if (!binding_is_valid(*b)) return false;
  return true;
}

bool teleprompter_keyboard_shortcuts_are_valid(const TeleprompterKeyboardShortcuts& k) {
  const std::optional<std::string>* all[] = {&k.playPause,        &k.rewindTenWords, &k.previousSection,
                                             &k.nextSection,      &k.previousBookmark, &k.nextBookmark,
                                             &k.speedDecrease,    &k.speedIncrease,  &k.undoJump};
  for (const auto* b : all)
    if (!binding_is_valid(*b)) return false;
  for (std::size_t i = 0; i < std::size(all); ++i)
    for (std::size_t j = i + 1; j < std::size(all); ++j)
      if (*all[i] && *all[j] && **all[i] == **all[j]) return false;
  return true;
}

}  // namespace vexlo::settings

namespace vexlo::settings {

bool teleprompter_voice_settings_are_valid(const TeleprompterVoiceSettings& v) {
  bool language = v.language == "auto" || v.language == "ru" || v.language == "uk" || v.language == "en";
  bool recovery = v.recovery == "paragraph" || v.recovery == "section" || v.recovery == "freeze";
  return language && recovery && v.profile == "balanced";
}

bool teleprompter_settings_are_valid(const TeleprompterSettings& s) {
  if (s.schemaVersion != 1) return false;
  if (s.preferredMode != "auto" && s.preferredMode != "voice" && s.preferredMode != "manual") return false;
  if (s.voiceFallbackMode != "auto" && s.voiceFallbackMode != "manual") return false;
  if (s.manualStepLines < 1 || s.manualStepLines > 5) return false;
  if (s.autoWordsPerMinute < 60 || s.autoWordsPerMinute > 240) return false;
  if (s.startDelaySeconds > 30 || s.resumeLeadInSeconds > 3) return false;
  if (!validate_teleprompter_style(s.style)) return false;
  if (s.reading.readLinePositionPercent < 20 || s.reading.readLinePositionPercent > 80) return false;
  if (!teleprompter_global_shortcuts_are_valid(s.globalShortcuts)) return false;
  if (!teleprompter_keyboard_shortcuts_are_valid(s.keyboardShortcuts)) return false;
  return teleprompter_voice_settings_are_valid(s.voice);
}

}  // namespace vexlo::settings
