/*
 * Synthesizes the editor's built-in sounds and hands them out as complete 16-bit PCM WAV files
 * held in memory. A sound starts as a series of doubles shaped by an envelope, is converted to
 * 16-bit samples and is then wrapped in a WAV header. The click is two noisy knocks in mono, while
 * the gallery sounds are stereo glides. Both sets are made on first use and kept in static
 * storage, so later calls return the same bytes.
 */
#include "vexlo/nle/audio/builtin_sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <vector>

namespace vexlo::nle::audio {

namespace {

constexpr double kRate = 48000.0;

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is written as 34
// 12.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A small fixed generator, so every build makes the same bytes.
struct Noise {
  std::uint32_t x;
  // One xorshift step, then the 32-bit state is mapped to the range from -1 up to just below 1, so
  // 0x80000000 gives 0. The seed must not be zero, because a zero state stays zero for good.
  double next() {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return static_cast<double>(x) / 2147483648.0 - 1.0;
  }
};

// Values that are too loud clip instead of wrapping: 1.5 becomes 32767. The scale is the same on
// both sides, so -1.0 becomes -32767.
std::int16_t to_pcm(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32767.0)); }

// A damped, noisy knock starting at `onset` and peaking after `attack`
// samples, scaled so that its largest magnitude is `peak`.
void add_knock(std::vector<double>& out, std::size_t onset, std::size_t attack, std::size_t length, double freq,
               double peak, std::uint32_t seed) {
  Noise noise{seed};
  std::vector<double> knock(length);
  double low = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i);
    const double rise = i < attack ? t / static_cast<double>(attack) : 1.0;
    const double fall = i < attack ? 1.0 : std::exp(-(t - static_cast<double>(attack)) / (0.12 * length));
    // A one-pole low-pass: `low` moves 35 percent of the way to each new noise value, which dulls
    // the hiss. From 0, a noise value of 1.0 takes it to 0.35.
    low += (noise.next() - low) * 0.35;
    knock[i] = rise * fall * (0.6 * std::sin(2 * std::numbers::pi * freq * t / kRate) + 0.4 * low);
    // Faded to nothing at its end so the sound stops cleanly.
    knock[i] *= std::min(1.0, static_cast<double>(length - i) / 200.0);
  }
  double top = 0;
  for (double v : knock) top = std::max(top, std::fabs(v));
  // Dividing by `top` makes the peak exact: with `top` 0.5 and `peak` 0.077, a sample of 0.25 adds
  // 0.0385. A knock that would run past the buffer is cut at its end.
  for (std::size_t i = 0; i < length && onset + i < out.size(); ++i) out[onset + i] += knock[i] / top * peak;
}

std::string make_click() {
  std::vector<double> s(kClickSampleFrames, 0.0);
  add_knock(s, 286, 962, 4800, 2900.0, 0.077, 0x11C1u);    // press, top near 26 ms
  add_knock(s, 5800, 700, 6500, 2100.0, 0.042, 0x22C2u);   // release, top near 135 ms, silent from 257 ms
  std::vector<std::int16_t> pcm(s.size());
  std::transform(s.begin(), s.end(), pcm.begin(), to_pcm);
  return pcm16_wav(pcm, 1, 48000);
}

// The position of an entry matters: entry i here is paired with recipe i and with file i, so a new
// sound needs the same place in the recipes. Lengths are frames at 48000 a second, so 7680 is 160
// ms.
constexpr std::array<GallerySound, 16> kGallery = {{
    {"pop", 7680},      {"tap", 4320},       {"item", 23042},    {"flow", 18069},
    {"link", 32654},    {"deny", 28802},     {"lock", 4337},     {"magic", 57602},
    {"tick-1", 14733},  {"tick-2", 21060},   {"appear", 38402},  {"whoosh", 16320},
    {"node-up", 28802}, {"confirm", 48002},  {"multiply", 48002}, {"soft-click", 2400},
}};

// Each sound: a tone gliding from `from` to `to` Hz with a share of noise,
// a quick attack and an exponential fall; the right channel a touch later
// for width.
struct Recipe {
  double from, to, noise, decay;
};

std::string make_gallery_sound(std::size_t index) {
  static constexpr std::array<Recipe, 16> recipes = {{
      {620, 180, 0.1, 0.25}, {1800, 1500, 0.4, 0.2}, {520, 1040, 0.05, 0.45}, {300, 900, 0.3, 0.5},
      {700, 1400, 0.05, 0.4}, {240, 160, 0.2, 0.5},  {1200, 900, 0.5, 0.15},  {400, 2400, 0.15, 0.6},
      {2400, 2200, 0.3, 0.2}, {1600, 1800, 0.3, 0.25}, {200, 800, 0.1, 0.6},  {150, 600, 0.9, 0.5},
      {440, 880, 0.05, 0.5},  {660, 990, 0.02, 0.55},  {330, 1320, 0.1, 0.55}, {3000, 2500, 0.6, 0.15},
  }};
  const Recipe r = recipes[index];
  const std::uint32_t frames = kGallery[index].frames;
  Noise noise{0x5EED0u + static_cast<std::uint32_t>(index)};
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames) * 2);
  double phase = 0;
  std::vector<double> mono(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double u = static_cast<double>(i) / frames;
    // The phase is summed frame by frame because the frequency moves; this keeps the wave
    // continuous. "pop" glides from 620 to 180 Hz and so passes 400 Hz halfway.
    phase += 2 * std::numbers::pi * (r.from + (r.to - r.from) * u) / kRate;
    // A rise and a closing fade of 240 frames, 5 ms each, prevent clicks at both ends. In between
    // the level falls to about 37 percent at u = decay, which for "pop" is frame 1920 of 7680.
    const double envelope = std::min(1.0, i / 240.0) * std::exp(-u / r.decay) * std::min(1.0, (frames - i) / 240.0);
    mono[i] = 0.5 * envelope * ((1 - r.noise) * std::sin(phase) + r.noise * noise.next());
  }
  for (std::uint32_t i = 0; i < frames; ++i) {
    pcm[2 * i] = to_pcm(mono[i]);
    // The right channel lags by 24 frames, or 0.5 ms, and is silent until then.
    pcm[2 * i + 1] = to_pcm(i >= 24 ? mono[i - 24] : 0.0);
  }
  return pcm16_wav(pcm, 2, 48000);
}

}  // namespace

// `samples` holds the channels interleaved, so its size counts the samples of both channels of a
// stereo sound.
std::string pcm16_wav(std::span<const std::int16_t> samples, std::uint16_t channels, std::uint32_t rate) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::string out = "RIFF";
  // The RIFF size leaves out the first eight bytes of the file: 44 header bytes less 8 is 36, plus
  // the data.
  put32(out, 36 + data);
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, channels);
  put32(out, rate);
  put32(out, rate * channels * 2);
  put16(out, static_cast<std::uint16_t>(channels * 2));
  put16(out, 16);
  out += "data";
  put32(out, data);
  for (std::int16_t v : samples) put16(out, static_cast<std::uint16_t>(v));
  return out;
}

const std::string& click_sample_wav() {
  static const std::string wav = make_click();
  return wav;
}

std::span<const GallerySound> gallery_sounds() { return kGallery; }

std::optional<std::string_view> gallery_sound_wav(std::string_view name) {
  // The first call makes all sixteen files, even when the name turns out to be unknown. The array
  // is static, so the returned views stay valid after the call.
  static const std::array<std::string, 16> files = [] {
    std::array<std::string, 16> all;
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = make_gallery_sound(i);
    return all;
  }();
  for (std::size_t i = 0; i < kGallery.size(); ++i)
    if (kGallery[i].name == name) return files[i];
  return std::nullopt;
}

}  // namespace vexlo::nle::audio
