#pragma once
// The sounds built into the program, each a complete WAV file made once per
// process from its own recipe (no file is read): the export's mouse-click
// sample and the sixteen sounds of the effects gallery.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vexlo::nle::audio {

// Mono 16-bit PCM at 48000 Hz, 23,824 samples (496.33 ms): one press and
// release of a mouse button, silent for the first 286 samples and after
// about 257 ms.
inline constexpr std::size_t kClickSampleFrames = 23'824;
const std::string& click_sample_wav();

struct GallerySound {
  std::string_view name;
  std::uint32_t frames;  // stereo frames at 48000 Hz
};
// The gallery in its fixed order; names are matched byte for byte.
std::span<const GallerySound> gallery_sounds();
// The complete WAV (stereo 16-bit PCM at 48000 Hz, 44-byte header) of a
// gallery sound, or none for a name that is not in the gallery.
std::optional<std::string_view> gallery_sound_wav(std::string_view name);

// A canonical 44-byte header followed by the samples, little-endian.
std::string pcm16_wav(std::span<const std::int16_t> interleaved, std::uint16_t channels, std::uint32_t rate);

}  // namespace vexlo::nle::audio
