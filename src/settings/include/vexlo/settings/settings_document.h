#pragma once
// The settings document: every preference of the application in one record
// with four sections, its defaults, its readers (settings-file text and
// parsed values, object and array forms) and its two writers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"

namespace vexlo::settings {

using json::Node;
using json::Value;
using json::Writer;

// ---- editor annotation section --------------------------------------------

struct EditorSettings {
  std::uint8_t presetVersion = 2;
  std::string annotationColor = "#ff4f70";
  std::uint8_t strokeWidth = 4;
  std::string textFont = "sans";
  std::uint16_t textSize = 32;
  std::string textColor = "#ffffff";
  bool textOutlineEnabled = false;
  std::string textOutlineColor = "#000000";
  std::uint8_t textOutlineWidth = 1;
  std::string arrowStyle = "classic";
  std::string arrowColor = "#ff4f70";
  std::uint8_t arrowWidth = 4;
  bool arrowOutlineEnabled = false;
  std::string arrowOutlineColor = "#000000";
  std::uint8_t arrowOutlineWidth = 2;
  std::string highlightColor = "#ffe066";
  std::uint8_t spotlightBlur = 14;
  std::string speechFillColor = "#ffffff";
  std::string speechTextColor = "#171923";
  std::string speechOutlineColor = "#ff4f70";
  std::string stepFillColor = "#655fe8";
  std::string stepTextColor = "#ffffff";
  std::uint16_t stepSize = 44;
  std::vector<std::string> visibleTools;
  std::string customFontPath;
  std::string customFontName;
  std::string customArrowPath;
  std::string customArrowName;

  bool operator==(const EditorSettings&) const = default;
};

const std::vector<std::string>& annotation_tool_names();
EditorSettings default_editor_settings();
Status read_json(const Node& n, EditorSettings& out);
Result<EditorSettings> read_annotation_preset_value(const Value& value);
void write_json(const EditorSettings& section, Writer& writer);
bool upgrade_editor_preset(EditorSettings& section);
bool is_annotation_color(std::string_view text);
bool validate_annotation_settings(const EditorSettings& section);

// ---- video recording section ------------------------------------------------

struct VideoSettings {
  std::string quickRecordShortcut = "Control+Alt+R";
  std::string presentationRecordShortcut = "Control+Alt+P";
  std::string pauseRecordShortcut = "Control+Alt+Space";
  std::string stopRecordShortcut = "Control+Alt+S";
  std::string directory;
  std::uint16_t fps = 60;
  std::string quality = "high";
  std::string codec = "h264";
  std::string container = "mp4";
  std::string encoder = "auto";
  std::uint8_t countdownSeconds = 3;
  bool captureSystemAudio = true;
  bool captureMicrophone = false;
  bool separateAudioFile = false;
  std::string systemAudioDeviceId;
  std::string microphoneDeviceId;
  std::string cameraDeviceId;
  std::uint32_t audioSampleRate = 48000;
  std::uint16_t audioBitrateKbps = 192;
  std::uint8_t audioChannels = 2;
  bool presentationAutoApplyZooms = true;
  bool presentationConnectZooms = true;
  std::string presentationMotionPreset = "focused";

  bool operator==(const VideoSettings&) const = default;
};

VideoSettings default_video_settings();
inline VideoSettings clone_video_settings(const VideoSettings& s) { return s; }
Status read_json(const Node& n, VideoSettings& out);
Result<VideoSettings> deserialize_video_settings(const Value& value);
void write_json(const VideoSettings& section, Writer& writer);
bool video_settings_are_valid(const VideoSettings& section);

// ---- quick overlay section --------------------------------------------------

struct QuickOverlaySettings {
  bool enabled = false;
  bool alwaysOnTop = true;
  std::uint8_t opacity = 40;
  std::string activation = "ctrlHover";
  std::vector<std::string> actions;
  std::optional<std::int32_t> positionX;
  std::optional<std::int32_t> positionY;
  std::uint8_t positionVersion = 3;

  bool operator==(const QuickOverlaySettings&) const = default;
};

inline constexpr std::uint8_t kQuickOverlayPositionVersion = 3;
std::string default_quick_overlay_activation();
std::vector<std::string> default_quick_overlay_actions();
const std::vector<std::string>& quick_overlay_action_names();
QuickOverlaySettings default_quick_overlay_settings();
Status read_json(const Node& n, QuickOverlaySettings& out);
Result<QuickOverlaySettings> deserialize_quick_overlay_settings(const Value& value);
void write_json(const QuickOverlaySettings& section, Writer& writer);
bool quick_overlay_settings_are_valid(const QuickOverlaySettings& section);

// The quick-access page's payload; `layout` is the window's current layout
// record, written as given.
struct QuickOverlayPayload {
  std::string interfaceLanguage;
  std::string interfaceTheme;
  std::string activation;
  std::uint8_t opacity = 0;
  std::vector<std::string> actions;
  std::string videoPhase;
  Value layout;
};
std::string write_quick_overlay_payload_json(const QuickOverlayPayload& payload);

// ---- teleprompter section ---------------------------------------------------

struct TeleprompterFontRef {
  enum class Kind : std::uint8_t { Builtin, Library };
  Kind kind = Kind::Builtin;
  std::string id;  // `id` of a built-in font, `fontId` of a library font

  bool operator==(const TeleprompterFontRef&) const = default;
};

struct TeleprompterStyleSettings {
  TeleprompterFontRef fontRef{TeleprompterFontRef::Kind::Builtin, "manrope"};
  std::uint8_t fontSizePx = 32;
  std::uint16_t fontWeight = 650;
  std::uint16_t lineHeightPercent = 135;
  std::int8_t letterSpacingTenthsPx = 0;
  std::string alignment = "center";
  std::uint8_t columnWidthPercent = 80;
  std::string backgroundPreset = "glass";
  std::uint8_t backgroundOpacityPercent = 55;
  std::uint8_t textOpacityPercent = 100;

  bool operator==(const TeleprompterStyleSettings&) const = default;
};

struct TeleprompterReadingSettings {
  bool readLineEnabled = true;
  std::uint8_t readLinePositionPercent = 42;
  bool showProgress = true;
  bool showRemainingTime = true;
  bool operator==(const TeleprompterReadingSettings&) const = default;
};

struct TeleprompterWindowSettings {
  bool alwaysOnTop = true;
  bool passThroughDuringRecording = true;
  bool operator==(const TeleprompterWindowSettings&) const = default;
};

struct TeleprompterGlobalShortcuts {
  std::optional<std::string> showHide;
  std::optional<std::string> playPause;
  std::optional<std::string> rewindTenWords;
  std::optional<std::string> speedDecrease;
  std::optional<std::string> speedIncrease;
  bool operator==(const TeleprompterGlobalShortcuts&) const = default;
};

struct TeleprompterKeyboardShortcuts {
  std::optional<std::string> playPause;
  std::optional<std::string> rewindTenWords;
  std::optional<std::string> previousSection;
  std::optional<std::string> nextSection;
  std::optional<std::string> previousBookmark;
  std::optional<std::string> nextBookmark;
  std::optional<std::string> speedDecrease;
  std::optional<std::string> speedIncrease;
  std::optional<std::string> undoJump;
  bool operator==(const TeleprompterKeyboardShortcuts&) const = default;
};

struct TeleprompterVoiceSettings {
  std::string language = "auto";
  std::string recovery = "freeze";
  std::string profile = "balanced";
  bool operator==(const TeleprompterVoiceSettings&) const = default;
};

struct TeleprompterSettings {
  std::uint8_t schemaVersion = 1;
  std::string preferredMode = "manual";
  std::string voiceFallbackMode = "manual";
  std::uint8_t manualStepLines = 1;
  std::uint16_t autoWordsPerMinute = 135;
  bool loop = false;
  std::uint8_t startDelaySeconds = 2;
  std::uint8_t resumeLeadInSeconds = 1;
  TeleprompterStyleSettings style;
  TeleprompterReadingSettings reading;
  TeleprompterWindowSettings window;
  TeleprompterGlobalShortcuts globalShortcuts;
  TeleprompterKeyboardShortcuts keyboardShortcuts;
  TeleprompterVoiceSettings voice;
  bool operator==(const TeleprompterSettings&) const = default;
};

TeleprompterStyleSettings default_teleprompter_style();
TeleprompterVoiceSettings default_teleprompter_voice_settings();
TeleprompterKeyboardShortcuts default_teleprompter_keyboard_shortcuts();
TeleprompterSettings default_teleprompter_settings();
Status read_json(const Node& n, TeleprompterFontRef& out);
Status read_json(const Node& n, TeleprompterStyleSettings& out);
Status read_json(const Node& n, TeleprompterReadingSettings& out);
Status read_json(const Node& n, TeleprompterWindowSettings& out);
Status read_json(const Node& n, TeleprompterGlobalShortcuts& out);
Status read_json(const Node& n, TeleprompterKeyboardShortcuts& out);
Status read_json(const Node& n, TeleprompterVoiceSettings& out);
Status read_json(const Node& n, TeleprompterSettings& out);
Result<TeleprompterSettings> deserialize_teleprompter_settings(const Value& value);
// A record a caller submits to replace the stored one: as `read_json`, but
// an array must give every member by position instead of leaving the
// rest at their defaults.
Status read_submitted_teleprompter(const Node& n, TeleprompterSettings& out);
void write_json(const TeleprompterSettings& section, Writer& writer);
bool validate_teleprompter_style(const TeleprompterStyleSettings& style);
bool teleprompter_global_shortcuts_are_valid(const TeleprompterGlobalShortcuts& shortcuts);
bool teleprompter_keyboard_shortcuts_are_valid(const TeleprompterKeyboardShortcuts& shortcuts);
bool teleprompter_voice_settings_are_valid(const TeleprompterVoiceSettings& voice);
bool teleprompter_settings_are_valid(const TeleprompterSettings& section);

// ---- the document -----------------------------------------------------------

struct Settings {
  std::string interfaceLanguage = "system";
  std::string interfaceTheme = "system";
  std::string shortcut = "CommandOrControl+Shift+X";
  std::string groupShortcut = "CommandOrControl+Shift+C";
  std::string screenshotShortcut = "Control+PrintScreen";
  std::string screenshotGroupShortcut = "CommandOrControl+Shift+G";
  std::string screenshotDirectory;
  std::string screenshotFormat = "png";
  std::uint8_t screenshotQuality = 92;
  bool screenshotCopy = true;
  bool screenshotSave = true;
  bool screenshotSmartSelection = true;
  bool screenshotMagnifier = true;
  bool screenshotCrosshair = true;
  std::string ocrAlphabet = "auto";
  bool preserveLineBreaks = true;
  bool hideAppDuringCapture = true;
  bool notifications = true;
  bool sound = false;
  std::string screenshotSound = "sound-2";
  std::uint8_t screenshotSoundVolume = 15;
  bool autostart = false;
  QuickOverlaySettings quickOverlay;
  EditorSettings editor;
  VideoSettings video;
  TeleprompterSettings teleprompter;
  bool agentBridgeEnabled = false;

  bool operator==(const Settings&) const = default;
};

Settings default_settings();
inline Settings clone_settings(const Settings& s) { return s; }
Status read_json(const Node& n, Settings& out);
// Reads the whole text of settings.json; errors end with " at line L column C".
Result<Settings> read_settings_json(std::string_view text);
Result<Settings> deserialize_settings_value(const Value& value);
std::string write_settings_json(const Settings& settings);        // indented, the file's form
std::string write_settings_reply_json(const Settings& settings);  // compact, the replies' form
void write_settings(const Settings& settings, Writer& writer);

}  // namespace vexlo::settings
