// The teleprompter section: style, reading, window, shortcuts and voice.
#include "vexlo/core/text.h"
#include "vexlo/settings/settings_document.h"

#include "record_fields.h"

namespace vexlo::settings {

TeleprompterStyleSettings default_teleprompter_style() { return TeleprompterStyleSettings{}; }
TeleprompterVoiceSettings default_teleprompter_voice_settings() { return TeleprompterVoiceSettings{}; }

// These bindings are also what a section with missing keys falls back to. No two may be equal, or
// the defaults would fail teleprompter_keyboard_shortcuts_are_valid.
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
  // Shared by the array and the object form, so both accept the same two names and report an
  // unknown one in the same words.
  auto read_kind = [](const Node& tag, TeleprompterFontRef::Kind& kind) -> Status {
    std::string text;
    VX_TRY(json::read_field(tag, text));
    if (text == "builtin") kind = TeleprompterFontRef::Kind::Builtin;
    else if (text == "library") kind = TeleprompterFontRef::Kind::Library;
    else return json::custom_error("unknown variant `" + text + "`, expected `builtin` or `library`", tag);
    return {};
  };
  // By position the reference is a pair of tag and id. The id has no name here, so the tag does
  // not decide which key to look for as it does in the object form.
  if (n.kind == Kind::Array) {
    // The tag comes first: without it there is no `kind` to read.
    if (n.items.empty()) return json::missing_field("kind", n);
    // Filled as a local and moved to out at the end, so a failed read leaves the caller's
    // reference as it was.
    TeleprompterFontRef ref;
    VX_TRY(read_kind(n.items[0], ref.kind));
    // The length is judged after the tag: a lone unknown tag is reported as an unknown variant,
    // and only a lone valid one as a pair that is too short.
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
  // The name of the id depends on the kind. With "kind" set to "library", a "fontId" member is
  // read, while an "id" member is skipped as unknown and the read ends with a missing "fontId".
  const char* key = ref.kind == TeleprompterFontRef::Kind::Builtin ? "id" : "fontId";
  bool seen = false;
  // The members are walked, not looked up by name, so that a repeated id is noticed. The tag was
  // found beforehand and may therefore stand before or after the id.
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

namespace {

// Each of these tables serves both directions: read_record and write_record walk it with their own
// field callback, so a member listed once is both read and written. The names are the stored JSON
// keys; after a rename, older documents would no longer supply that value. The order counts as
// well, because a record can also arrive as an array whose members are matched by position.
constexpr auto kStyleFields = [](auto& s, auto&& field) {
  field("fontRef", s.fontRef);
  field("fontSizePx", s.fontSizePx);
  field("fontWeight", s.fontWeight);
  field("lineHeightPercent", s.lineHeightPercent);
  field("letterSpacingTenthsPx", s.letterSpacingTenthsPx);
  field("alignment", s.alignment);
  field("columnWidthPercent", s.columnWidthPercent);
  field("backgroundPreset", s.backgroundPreset);
  field("backgroundOpacityPercent", s.backgroundOpacityPercent);
  field("textOpacityPercent", s.textOpacityPercent);
};

constexpr auto kReadingFields = [](auto& s, auto&& field) {
  field("readLineEnabled", s.readLineEnabled);
  field("readLinePositionPercent", s.readLinePositionPercent);
  field("showProgress", s.showProgress);
  field("showRemainingTime", s.showRemainingTime);
};

constexpr auto kWindowFields = [](auto& s, auto&& field) {
  field("alwaysOnTop", s.alwaysOnTop);
  field("passThroughDuringRecording", s.passThroughDuringRecording);
};

constexpr auto kGlobalShortcutFields = [](auto& s, auto&& field) {
  field("showHide", s.showHide);
  field("playPause", s.playPause);
  field("rewindTenWords", s.rewindTenWords);
  field("speedDecrease", s.speedDecrease);
  field("speedIncrease", s.speedIncrease);
};

constexpr auto kKeyboardShortcutFields = [](auto& s, auto&& field) {
  field("playPause", s.playPause);
  field("rewindTenWords", s.rewindTenWords);
  field("previousSection", s.previousSection);
  field("nextSection", s.nextSection);
  field("previousBookmark", s.previousBookmark);
  field("nextBookmark", s.nextBookmark);
  field("speedDecrease", s.speedDecrease);
  field("speedIncrease", s.speedIncrease);
  field("undoJump", s.undoJump);
};

constexpr auto kVoiceFields = [](auto& s, auto&& field) {
  field("language", s.language);
  field("recovery", s.recovery);
  field("profile", s.profile);
};

// The nested parts are handled by the read_json and write_json overloads for their types.
// read_submitted_teleprompter counts the entries of this table, so a new member also raises the
// number of elements a submitted array must have.
constexpr auto kTeleprompterFields = [](auto& s, auto&& field) {
  field("schemaVersion", s.schemaVersion);
  field("preferredMode", s.preferredMode);
  field("voiceFallbackMode", s.voiceFallbackMode);
  field("manualStepLines", s.manualStepLines);
  field("autoWordsPerMinute", s.autoWordsPerMinute);
  field("loop", s.loop);
  field("startDelaySeconds", s.startDelaySeconds);
  field("resumeLeadInSeconds", s.resumeLeadInSeconds);
  field("style", s.style);
  field("reading", s.reading);
  field("window", s.window);
  field("globalShortcuts", s.globalShortcuts);
  field("keyboardShortcuts", s.keyboardShortcuts);
  field("voice", s.voice);
};

}  // namespace

// Starts from the defaults so that a key missing from the input gets its default and not whatever
// the caller's object held before. The other readers below do the same.
Status read_json(const Node& n, TeleprompterStyleSettings& s) {
  s = default_teleprompter_style();
  return read_record("TeleprompterStyleSettings", n, s, kStyleFields);
}

Status read_json(const Node& n, TeleprompterReadingSettings& s) {
  s = TeleprompterReadingSettings{};
  return read_record("TeleprompterReadingSettings", n, s, kReadingFields);
}

Status read_json(const Node& n, TeleprompterWindowSettings& s) {
  s = TeleprompterWindowSettings{};
  return read_record("TeleprompterWindowSettings", n, s, kWindowFields);
}

Status read_json(const Node& n, TeleprompterGlobalShortcuts& s) {
  s = TeleprompterGlobalShortcuts{};
  return read_record("TeleprompterGlobalShortcuts", n, s, kGlobalShortcutFields);
}

Status read_json(const Node& n, TeleprompterKeyboardShortcuts& s) {
  // A missing key keeps its default binding; an explicit null switches it off.
  s = default_teleprompter_keyboard_shortcuts();
  return read_record("TeleprompterKeyboardShortcuts", n, s, kKeyboardShortcutFields);
}

Status read_json(const Node& n, TeleprompterVoiceSettings& s) {
  s = default_teleprompter_voice_settings();
  return read_record("TeleprompterVoiceSettings", n, s, kVoiceFields);
}

// A part that is present resets itself in its own reader. A style object with only "fontSizePx"
// thus takes its other members from the default style, not from an earlier one.
Status read_json(const Node& n, TeleprompterSettings& s) {
  s = default_teleprompter_settings();
  return read_record("TeleprompterSettings", n, s, kTeleprompterFields);
}

// The strict way in for the whole section: it refuses short arrays and leaves everything else to
// read_json. Objects may still omit keys, and only the outermost array is counted here, not arrays
// given for the nested parts.
Status read_submitted_teleprompter(const Node& n, TeleprompterSettings& s) {
  // Members by position have no names: an array short of members says
  // nothing of the rest, which would silently fall back to their defaults
  // and be reported as saved.
  if (n.kind == json::Kind::Array) {
    std::size_t members = 0;
    // The callback ignores names and values and only counts, so s is not changed and the limit
    // follows the table by itself. With the present 14 entries, an array of 13 is refused and one
    // of 14 goes on to read_json.
    kTeleprompterFields(s, [&members](std::string_view, auto&) { ++members; });
    if (n.items.size() < members)
      return json::invalid_length(n.items.size(),
                                  "struct TeleprompterSettings with " + std::to_string(members) + " elements", n);
  }
  return read_json(n, s);
}

// Turns the value into settings without calling teleprompter_settings_are_valid; a caller that
// needs the limits kept has to run that check itself.
Result<TeleprompterSettings> deserialize_teleprompter_settings(const Value& value) {
  return json::read_value<TeleprompterSettings>(value);
}

// ---- writing ------------------------------------------------------------

// The parts are written only inside the section; the font reference in its
// tagged-object form.
static void write_json(const TeleprompterFontRef& ref, Writer& w) {
  w.begin_object();
  // The key has to be the one read_json expects for the same kind, "id" or "fontId", otherwise a
  // written reference could not be read back.
  if (ref.kind == TeleprompterFontRef::Kind::Builtin) w.member("kind", "builtin").member("id", ref.id);
  else w.member("kind", "library").member("fontId", ref.id);
  w.end_object();
}

static void write_json(const TeleprompterStyleSettings& s, Writer& w) { write_record(s, w, kStyleFields); }
static void write_json(const TeleprompterReadingSettings& s, Writer& w) { write_record(s, w, kReadingFields); }
static void write_json(const TeleprompterWindowSettings& s, Writer& w) { write_record(s, w, kWindowFields); }
static void write_json(const TeleprompterGlobalShortcuts& s, Writer& w) { write_record(s, w, kGlobalShortcutFields); }
static void write_json(const TeleprompterKeyboardShortcuts& s, Writer& w) { write_record(s, w, kKeyboardShortcutFields); }
static void write_json(const TeleprompterVoiceSettings& s, Writer& w) { write_record(s, w, kVoiceFields); }
// The only writer of the section with external linkage; the static ones above are for its nested
// members.
void write_json(const TeleprompterSettings& s, Writer& w) { write_record(s, w, kTeleprompterFields); }

// ---- checks ---------------------------------------------------------------

bool validate_teleprompter_style(const TeleprompterStyleSettings& s) {
  const std::string& id = s.fontRef.id;
  if (s.fontRef.kind == TeleprompterFontRef::Kind::Library) {
    // A library id is "font:" and 64 lowercase hexadecimal digits, 5 + 64 = 69 characters. The
    // prefix is settled first, so the loop can start at index 5; a single uppercase "A" after it
    // makes the id invalid.
    if (id.size() != 69 || id.compare(0, 5, "font:") != 0) return false;
    for (std::size_t i = 5; i < id.size(); ++i) {
      char c = id[i];
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
  } else {
    // A built-in id has 1 to 64 characters out of lowercase letters, digits and hyphens: "mono-2"
    // passes, "Mono 2" fails at its first letter. Whether a font of that name exists is not asked
    // here.
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
      if (!(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  }
  if (s.fontSizePx < 18 || s.fontSizePx > 96) return false;
  if (s.fontWeight < 300 || s.fontWeight > 800) return false;
  if (s.lineHeightPercent < 100 || s.lineHeightPercent > 180) return false;
  // Counted in tenths of a pixel, so the range runs from -2.0 to 4.0 pixels, both ends included.
  if (s.letterSpacingTenthsPx < -20 || s.letterSpacingTenthsPx > 40) return false;
  if (s.alignment != "left" && s.alignment != "right" && s.alignment != "center") return false;
  if (s.columnWidthPercent < 40 || s.columnWidthPercent > 100) return false;
  if (s.backgroundPreset != "clear" && s.backgroundPreset != "glass" && s.backgroundPreset != "solid") return false;
  if (s.backgroundOpacityPercent < 5 || s.backgroundOpacityPercent > 100) return false;
  return s.textOpacityPercent >= 40 && s.textOpacityPercent <= 100;
}

namespace {
// An unset binding means the shortcut is off and is valid. One that is set must keep 1 to 128
// characters after trimming, so a string of three spaces shrinks to length 0 and fails: blank text
// is not a way to switch a shortcut off.
bool binding_is_valid(const std::optional<std::string>& binding) {
  if (!binding) return true;
  std::size_t length = trim_unicode_whitespace(*binding).size();
  return length >= 1 && length <= 128;
}
}  // namespace

// Judges each binding by itself, and one bad binding rejects the whole set.
bool teleprompter_global_shortcuts_are_valid(const TeleprompterGlobalShortcuts& g) {
  for (const auto* b : {&g.showHide, &g.playPause, &g.rewindTenWords, &g.speedDecrease, &g.speedIncrease})
    if (!binding_is_valid(*b)) return false;
  return true;
}

bool teleprompter_keyboard_shortcuts_are_valid(const TeleprompterKeyboardShortcuts& k) {
  // Pointers to the members, so that the loops below can treat them alike without copying strings.
  // A shortcut added to kKeyboardShortcutFields must be added here too, or it would be neither
  // checked nor compared.
  const std::optional<std::string>* all[] = {&k.playPause,        &k.rewindTenWords, &k.previousSection,
                                             &k.nextSection,      &k.previousBookmark, &k.nextBookmark,
                                             &k.speedDecrease,    &k.speedIncrease,  &k.undoJump};
  for (const auto* b : all)
    if (!binding_is_valid(*b)) return false;
  // Compares each pair once, 36 pairs for nine bindings. Both must be set before their texts are
  // compared, so several shortcuts may be off at the same time, while two that both hold "Space"
  // reject the set.
  for (std::size_t i = 0; i < std::size(all); ++i)
    for (std::size_t j = i + 1; j < std::size(all); ++j)
      if (*all[i] && *all[j] && **all[i] == **all[j]) return false;
  return true;
}

}  // namespace vexlo::settings

namespace vexlo::settings {

// The profile has a single accepted value, so another one would have to be allowed here before
// settings that use it could pass.
bool teleprompter_voice_settings_are_valid(const TeleprompterVoiceSettings& v) {
  bool language = v.language == "auto" || v.language == "ru" || v.language == "uk" || v.language == "en";
  bool recovery = v.recovery == "paragraph" || v.recovery == "section" || v.recovery == "freeze";
  return language && recovery && v.profile == "balanced";
}

// Gives one answer for the whole section and stops at the first failure, without telling which
// member it was. Values are only tested, never clamped: 241 words per minute is refused, not
// lowered to 240.
bool teleprompter_settings_are_valid(const TeleprompterSettings& s) {
  if (s.schemaVersion != 1) return false;
  if (s.preferredMode != "auto" && s.preferredMode != "voice" && s.preferredMode != "manual") return false;
  if (s.voiceFallbackMode != "auto" && s.voiceFallbackMode != "manual") return false;
  if (s.manualStepLines < 1 || s.manualStepLines > 5) return false;
  if (s.autoWordsPerMinute < 60 || s.autoWordsPerMinute > 240) return false;
  // Zero passes for both values; the upper limits of 30 and 3 are themselves allowed.
  if (s.startDelaySeconds > 30 || s.resumeLeadInSeconds > 3) return false;
  if (!validate_teleprompter_style(s.style)) return false;
  if (s.reading.readLinePositionPercent < 20 || s.reading.readLinePositionPercent > 80) return false;
  if (!teleprompter_global_shortcuts_are_valid(s.globalShortcuts)) return false;
  if (!teleprompter_keyboard_shortcuts_are_valid(s.keyboardShortcuts)) return false;
  return teleprompter_voice_settings_are_valid(s.voice);
}

}  // namespace vexlo::settings
