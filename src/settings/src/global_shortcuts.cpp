/*
 * Parses accelerator texts such as "Ctrl+Shift+A" into a modifier mask and a canonical key name,
 * and compares shortcuts by the identity string built from the two. The eight main shortcuts
 * travel as one array of texts, and its index order is shared by the parser, the error-text table
 * and the matcher. Teleprompter shortcuts are optional and go through a binding table of their
 * own. Validation of the main eight stops at the first error, while lookup of a pressed shortcut
 * passes over texts that do not parse. Nothing is cached between calls: the texts are parsed again
 * from the settings passed in.
 */
#include "vexlo/settings/global_shortcuts.h"

#include <set>
#include <vector>

#include "vexlo/core/text.h"

namespace vexlo::settings {
namespace {

constexpr const char* kShortcutErrorCode = "SHORTCUT_INVALID";

// Several names may share one canonical form, so "esc" and "Escape" end up as the same key. The
// name has to be lower case, because key_of compares it with a lowered token.
struct NamedKey {
  const char* name;
  const char* canonical;
};

// Accepted spellings of the non-character keys, case-insensitive.
const NamedKey kNamedKeys[] = {
    {"space", "Space"},         {"enter", "Enter"},           {"return", "Enter"},
    {"tab", "Tab"},             {"backspace", "Backspace"},   {"delete", "Delete"},
    {"del", "Delete"},          {"insert", "Insert"},         {"escape", "Escape"},
    {"esc", "Escape"},          {"home", "Home"},             {"end", "End"},
    {"pageup", "PageUp"},       {"pagedown", "PageDown"},     {"up", "ArrowUp"},
    {"down", "ArrowDown"},      {"left", "ArrowLeft"},        {"right", "ArrowRight"},
    {"arrowup", "ArrowUp"},     {"arrowdown", "ArrowDown"},   {"arrowleft", "ArrowLeft"},
    {"arrowright", "ArrowRight"}, {"printscreen", "PrintScreen"}, {"print", "PrintScreen"},
    {"prtsc", "PrintScreen"},   {"snapshot", "PrintScreen"},  {"pause", "Pause"},
    {"scrolllock", "ScrollLock"}, {"numlock", "NumLock"},     {"capslock", "CapsLock"},
    {"plus", "Plus"},           {"minus", "Minus"},           {"equal", "Equal"},
    {"comma", "Comma"},         {"period", "Period"},         {"slash", "Slash"},
    {"backslash", "Backslash"}, {"semicolon", "Semicolon"},   {"quote", "Quote"},
    {"backquote", "Backquote"}, {"bracketleft", "BracketLeft"}, {"bracketright", "BracketRight"},
    {"-", "Minus"},             {"=", "Equal"},               {",", "Comma"},
    {".", "Period"},            {"/", "Slash"},               {"\\", "Backslash"},
    {";", "Semicolon"},         {"'", "Quote"},               {"`", "Backquote"},
    {"[", "BracketLeft"},       {"]", "BracketRight"},
};

// Expects text that is already lower case. parse_accelerator uses the answer both ways: a token
// before the last must be a modifier, and the last one must not be.
std::optional<std::uint8_t> modifier_of(const std::string& lower) {
  if (lower == "shift") return kModShift;
  if (lower == "control" || lower == "ctrl") return kModControl;
  if (lower == "alt" || lower == "option") return kModAlt;
  if (lower == "super" || lower == "meta" || lower == "command" || lower == "cmd") return kModSuper;
  // On this system the "command" half of CommandOrControl is Control.
  if (lower == "commandorcontrol" || lower == "cmdorctrl" || lower == "commandorctrl" || lower == "cmdorcontrol")
    return kModControl;
  return std::nullopt;
}

// Reduces the spellings of a key to one form, so that identities can be compared as plain strings:
// "a", "A" and "KeyA" all give "A", and "5" and "Digit5" both give "5".
std::optional<std::string> key_of(const std::string& token) {
  std::string lower = ascii_lower(token);
  // The size counts bytes, so a letter outside ASCII does not enter here in UTF-8. One-byte
  // punctuation enters but matches neither test, and is looked up in kNamedKeys further down.
  if (token.size() == 1) {
    char c = token[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return token;
  }
  if (lower.size() >= 2 && lower[0] == 'f') {
    bool digits = lower.find_first_not_of("0123456789", 1) == std::string::npos;
    // The limit of three characters leaves one or two digits, so std::stoi has something to read
    // and cannot overflow.
    if (digits && lower.size() <= 3) {
      int n = std::stoi(lower.substr(1));
      // Rebuilding the name from the number drops a leading zero: "f05" gives "F5". "F0" and "F25"
      // fall through and end as unknown keys.
      if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
  }
  // The length test comes before the index, so lower[3] is read only when it exists.
  if (lower.rfind("key", 0) == 0 && lower.size() == 4 && lower[3] >= 'a' && lower[3] <= 'z')
    return std::string(1, static_cast<char>(lower[3] - 'a' + 'A'));
  if (lower.rfind("digit", 0) == 0 && lower.size() == 6 && lower[5] >= '0' && lower[5] <= '9')
    return std::string(1, lower[5]);
  for (const NamedKey& k : kNamedKeys)
    if (lower == k.name) return std::string(k.canonical);
  return std::nullopt;
}

// Each row fills one half, and parse_global_shortcuts chooses the half by index. The prefix
// pointer of rows 0 to 3 is null and must not be turned into a string.
struct FieldTexts {
  LocalizedText invalid;  // fields 0–3
  const char* english_prefix;  // fields 4–7
};

// Rows follow the order of global_shortcut_texts; moving one without the other puts the wrong
// field name in an error.
const FieldTexts kFields[8] = {
    {{"Некорректная клавиша одиночного снимка", "Некоректна клавіша одиночного знімка", "Invalid single-capture shortcut"}, nullptr},
    {{"Некорректная клавиша группы", "Некоректна клавіша групи", "Invalid group shortcut"}, nullptr},
    {{"Некорректная клавиша снимка", "Некоректна клавіша знімка", "Invalid capture shortcut"}, nullptr},
    {{"Некорректная клавиша группы снимков", "Некоректна клавіша групи знімків", "Invalid capture-group shortcut"}, nullptr},
    {{}, "Invalid quick-record shortcut: "},
    {{}, "Invalid presentation-record shortcut: "},
    {{}, "Invalid pause-record shortcut: "},
    {{}, "Invalid stop-record shortcut: "},
};

constexpr LocalizedText kEnterAll{"Введите все комбинации клавиш", "Введіть усі комбінації клавіш", "Enter all keyboard shortcuts"};
constexpr LocalizedText kDistinct{"Для действий нужны разные горячие клавиши", "Для дій потрібні різні гарячі клавіші",
                                  "Each action needs a different shortcut"};
// The braces are the place where shortcut_taken_message puts the shortcut text, so each
// translation needs them.
constexpr LocalizedText kTaken{"Сочетание «{}» уже используется другой программой. Выберите другое сочетание",
                               "Комбінація «{}» уже використовується іншою програмою. Виберіть іншу комбінацію",
                               "The shortcut “{}” is already used by another application. Choose another shortcut"};
constexpr LocalizedText kStartupPrefix{"Одна из горячих клавиш занята другой программой",
                                       "Одна з гарячих клавіш зайнята іншою програмою",
                                       "One of the shortcuts is used by another application"};

}  // namespace

// The modifiers come out in a fixed order, whatever order they were typed in: "Shift+Ctrl+a" and
// "CmdOrCtrl+Shift+A" both give "Control+Shift+A".
std::string ParsedShortcut::identity() const {
  std::string id;
  if (modifiers & kModSuper) id += "Super+";
  if (modifiers & kModControl) id += "Control+";
  if (modifiers & kModAlt) id += "Alt+";
  if (modifiers & kModShift) id += "Shift+";
  return id + key;
}

// Splits the text at plus signs, then reads the last token as the key and those before it as
// modifiers. A key without modifiers is accepted, and a repeated modifier has no further effect
// because the bits are combined with OR.
Result<ParsedShortcut> parse_accelerator(std::string_view text) {
  std::vector<std::string> tokens;
  std::string current;
  for (char c : text) {
    // A plus sign separates only when a token has been started; otherwise it becomes part of the
    // next token. "Ctrl++" therefore splits into "Ctrl" and "+", which key_of does not know, so
    // that key has to be written "Ctrl+Plus".
    if (c == '+' && !current.empty()) {
      tokens.push_back(current);
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Pushed even when empty, so that "Ctrl+" and an empty text both reach the empty-token error
  // below.
  tokens.push_back(current);
  ParsedShortcut parsed;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Trimming makes "Ctrl + A" valid, and turns a token of spaces alone into an empty one.
    std::string token(trim_unicode_whitespace(tokens[i]));
    if (token.empty()) return make_error(kShortcutErrorCode, "Unexpected empty token while parsing \"" + std::string(text) + "\"");
    bool last = i + 1 == tokens.size();
    if (!last) {
      auto mod = modifier_of(ascii_lower(token));
      if (!mod) return make_error(kShortcutErrorCode, "Couldn't identify \"" + token + "\" as a valid modifier");
      parsed.modifiers |= *mod;
      continue;
    }
    // Tested before key_of so that "Ctrl+Shift" is reported as having no key, not as having an
    // unknown one.
    if (modifier_of(ascii_lower(token)))
      return make_error(kShortcutErrorCode, "The shortcut \"" + std::string(text) + "\" has no key after its modifiers");
    auto key = key_of(token);
    if (!key) return make_error(kShortcutErrorCode, "Couldn't identify \"" + token + "\" as a valid key");
    parsed.key = *key;
  }
  return parsed;
}

// The order is a contract: kFields is indexed by it, the first four entries get localized errors,
// and match_pressed_shortcut uses the numeric value of a ShortcutAction as an index into it.
std::array<std::string, 8> global_shortcut_texts(const Settings& s) {
  return {s.shortcut,
          s.groupShortcut,
          s.screenshotShortcut,
          s.screenshotGroupShortcut,
          s.video.quickRecordShortcut,
          s.video.presentationRecordShortcut,
          s.video.pauseRecordShortcut,
          s.video.stopRecordShortcut};
}

namespace {

struct TeleprompterBinding {
  ShortcutAction action;
  std::string_view name;
  std::optional<std::string> TeleprompterGlobalShortcuts::*member;
};

// Row order is also priority: teleprompter_global_shortcuts keeps it, and the matcher takes the
// first entry that fits.
constexpr TeleprompterBinding kTeleprompterBindings[] = {
    {ShortcutAction::TeleprompterShowHide, "showHide", &TeleprompterGlobalShortcuts::showHide},
    {ShortcutAction::TeleprompterPlayPause, "playPause", &TeleprompterGlobalShortcuts::playPause},
    {ShortcutAction::TeleprompterRewind, "rewindTenWords", &TeleprompterGlobalShortcuts::rewindTenWords},
    {ShortcutAction::TeleprompterSlower, "speedDecrease", &TeleprompterGlobalShortcuts::speedDecrease},
    {ShortcutAction::TeleprompterFaster, "speedIncrease", &TeleprompterGlobalShortcuts::speedIncrease},
};

}  // namespace

// Compares the texts as written, not their identities, so "Ctrl+A" and "Control+A" count as a
// difference. An unset teleprompter shortcut equals only another unset one.
bool shortcut_settings_equal(const Settings& a, const Settings& b) {
  if (global_shortcut_texts(a) != global_shortcut_texts(b)) return false;
  for (const TeleprompterBinding& binding : kTeleprompterBindings)
    if (a.teleprompter.globalShortcuts.*binding.member != b.teleprompter.globalShortcuts.*binding.member) return false;
  return true;
}

// Unset and unparsable bindings are left out without an error, so the result can be shorter than
// the table.
std::vector<TeleprompterShortcut> teleprompter_global_shortcuts(const Settings& settings) {
  std::vector<TeleprompterShortcut> out;
  for (const TeleprompterBinding& binding : kTeleprompterBindings) {
    const std::optional<std::string>& text = settings.teleprompter.globalShortcuts.*binding.member;
    if (!text) continue;
    auto parsed = parse_accelerator(*text);
    if (!parsed.ok()) continue;
    out.push_back({binding.action, binding.name, *text, std::move(parsed).value()});
  }
  return out;
}

// Validates the eight main shortcuts together and returns the first error found; the teleprompter
// bindings are not looked at.
Result<std::array<ParsedShortcut, 8>> parse_global_shortcuts(const Settings& settings) {
  const Language language = resolve_interface_language(settings.interfaceLanguage);
  const auto texts = global_shortcut_texts(settings);
  // Runs over all four before any parsing, so a blank fourth field is reported ahead of a
  // malformed first one. A blank record shortcut is caught later, by the parser's empty-token
  // error behind its English prefix.
  for (std::size_t i = 0; i < 4; ++i)
    if (is_blank(texts[i])) return make_error(kShortcutErrorCode, std::string(kEnterAll.in(language)));
  std::array<ParsedShortcut, 8> parsed;
  for (std::size_t i = 0; i < 8; ++i) {
    auto one = parse_accelerator(texts[i]);
    if (!one.ok()) {
      std::string message = i < 4 ? std::string(kFields[i].invalid.in(language)) + ": " + one.error().message
                                   : std::string(kFields[i].english_prefix) + one.error().message;
      return make_error(kShortcutErrorCode, std::move(message));
    }
    parsed[i] = std::move(one).value();
  }
  // The set drops equal identities, so "Ctrl+A" in one field and "Control+a" in another leave
  // seven entries and are refused.
  std::set<std::string> identities;
  for (const ParsedShortcut& p : parsed) identities.insert(p.identity());
  if (identities.size() < 8) return make_error(kShortcutErrorCode, std::string(kDistinct.in(language)));
  return parsed;
}

std::string shortcut_taken_message(Language language, std::string_view shortcut_text) {
  return format_localized(kTaken, language, shortcut_text);
}

std::string_view shortcut_startup_notice_prefix(Language language) { return kStartupPrefix.in(language); }

std::optional<ShortcutAction> match_pressed_shortcut(const Settings& settings, const ParsedShortcut& pressed,
                                                     bool recording_shortcut, bool shortcuts_paused) {
  // This flag holds back every action, including the two record controls that get past the pause
  // test at the end.
  if (recording_shortcut) return std::nullopt;
  const auto texts = global_shortcut_texts(settings);
  // A configured text that does not parse simply never matches.
  auto is = [&](std::size_t index) {
    auto parsed = parse_accelerator(texts[index]);
    return parsed.ok() && parsed->identity() == pressed.identity();
  };
  // Order of the action table: recording controls first, `shortcut` last.
  static constexpr ShortcutAction kOrder[] = {ShortcutAction::PauseRecord,     ShortcutAction::StopRecord,
                                              ShortcutAction::QuickRecord,     ShortcutAction::PresentationRecord,
                                              ShortcutAction::ScreenshotGroup, ShortcutAction::Screenshot,
                                              ShortcutAction::GroupCapture};
  std::optional<ShortcutAction> action;
  for (ShortcutAction a : kOrder) {
    if (is(static_cast<std::size_t>(a))) {
      action = a;
      break;
    }
  }
  // A capture or recording shortcut wins over the same teleprompter binding,
  // and of two teleprompter bindings alike the first of the record's order.
  if (!action) {
    for (const TeleprompterShortcut& teleprompter : teleprompter_global_shortcuts(settings)) {
      if (teleprompter.parsed.identity() != pressed.identity()) continue;
      action = teleprompter.action;
      break;
    }
  }
  // Reached when nothing above matched. The press is not compared with the `shortcut` text here,
  // so any unmatched press is answered as SingleCapture.
  if (!action) action = ShortcutAction::SingleCapture;
  // Applied after the lookup, since the result depends on which action was found: a paused
  // Screenshot press gives nothing, while StopRecord still goes through.
  if (shortcuts_paused && *action != ShortcutAction::PauseRecord && *action != ShortcutAction::StopRecord)
    return std::nullopt;
  return action;
}

}  // namespace vexlo::settings
