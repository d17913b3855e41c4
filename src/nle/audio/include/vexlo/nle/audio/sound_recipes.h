#pragma once
// The reels' built-in sounds, complete 16-bit PCM WAV files at 48000 Hz made
// once per process from their own recipes: the image appearance sounds
// (stereo) and the bleep signals other than the synthesised tone (mono).
// Some carry a small LIST chunk between "fmt " and "data"; each has a fixed
// length, so the same name always gives the same bytes.

#include <optional>
#include <string_view>

namespace vexlo::nle::audio {

// "pop", "click", "pop-2", "click-2" (names compared exactly).
std::optional<std::string_view> image_appearance_sound_wav(std::string_view name);
// "meow", "quack", "coin".
std::optional<std::string_view> bleep_signal_wav(std::string_view name);

}  // namespace vexlo::nle::audio
