#pragma once
// The short sound that confirms a capture: the settings choose one of the
// delivered WAV files (or none) and its loudness, applied to the samples.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/result.h"

namespace vexlo::capture {

inline constexpr const char* kSoundFolder = "screenshot-sounds";
inline constexpr const char* kSoundMessage = "SCREENSHOT_SOUND";

// The file of a `screenshotSound` value ("sound-2" → "sound-2.wav"); none for
// "none" and for values outside the table (compared case-sensitively).
std::optional<std::string_view> screenshot_sound_file_name(std::string_view value);

// Scales the PCM samples of the WAV image's data chunk in place by
// volume / 100 (volume capped at 100), truncating toward zero.
Status scale_screenshot_sound(std::string& bytes, std::uint8_t volume);

// Where the sounds are looked for: the resource folder first, then the
// source tree's copy (for a build run from its build folder).
struct SoundFolders {
  std::filesystem::path resource_dir;
  std::filesystem::path source_dir;  // empty: none
};

// The command's body: checks the setting and the file, then hands the
// sound to the player thread and returns. Failures while playing go to the
// diagnostics log and standard error only.
Status play_screenshot_feedback(std::string_view sound, std::uint8_t volume, const SoundFolders& folders);

// The folder of the running program, where its resources are delivered.
Result<std::filesystem::path> resource_dir();

// Waits until every queued sound has been played (tests and shutdown).
void wait_for_screenshot_sounds();

// Ends the player thread and joins it: the sound playing now plays out, queued
// ones and later ones are dropped. Run once at the program's end.
void end_screenshot_sounds();

}  // namespace vexlo::capture
