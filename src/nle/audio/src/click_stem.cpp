/*
 * Renders clicks and an optional transition sound into a mono 32-bit float WAV stream and hands it
 * to a sink piece by piece. The header goes first, followed by blocks of at most 48000 samples, so
 * the whole mix is not held in memory at once. Click times must be in ascending order, because
 * clicks are dropped from the front of the list once they have ended. An error from the sink stops
 * the render.
 */
#include "vexlo/nle/audio/click_stem.h"

#include <algorithm>
#include <cstring>

#include "vexlo/nle/audio/builtin_sounds.h"

namespace vexlo::nle::audio {

namespace {

constexpr std::uint64_t kBlock = 48000;

// Stops at the largest value instead of wrapping, so a huge duration stays huge and meets the size
// limit rather than becoming a short stem.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > UINT64_MAX / b ? UINT64_MAX : a * b;
}

void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

std::string stem_header(std::uint64_t n) {
  std::string h = "RIFF";
  // The sizes in the header are 32-bit, so the renderer compares `n` with the sample limit before
  // it calls this.
  put32(h, static_cast<std::uint32_t>(36 + 4 * n));
  h += "WAVEfmt ";
  put32(h, 16);
  // Format code 3 is IEEE float. One channel of 32 bits makes a frame of 4 bytes.
  put16(h, 3);
  put16(h, 1);
  put32(h, kStemRate);
  put32(h, kStemRate * 4);
  put16(h, 4);
  put16(h, 32);
  h += "data";
  put32(h, static_cast<std::uint32_t>(4 * n));
  return h;
}

// Adds `sound` × `gain` starting at sample `first` to the block [s0, s1).
void mix_into(std::vector<float>& block, std::uint64_t s0, std::uint64_t s1, std::uint64_t first,
              const std::vector<float>& sound, float gain) {
  // Mixes just the part of the sound that falls inside the block. A 100-sample sound starting at
  // 47950 puts samples 0 to 49 into the block ending at 48000 and 50 to 99 into the next. Without
  // overlap the loop does not run.
  const std::uint64_t from = std::max(first, s0);
  const std::uint64_t to = std::min(s1, first > UINT64_MAX - sound.size() ? UINT64_MAX : first + sound.size());
  for (std::uint64_t at = from; at < to; ++at) block[at - s0] += sound[at - first] * gain;
}

}  // namespace

// Rounds up, so the stem is not shorter than the time asked for: at 48000 Hz, 10 us is 0.48 of a
// sample and gives 1.
std::uint64_t stem_sample_count(std::uint64_t time_us) {
  const std::uint64_t product = saturating_mul(time_us, kStemRate);
  return product / 1'000'000 + (product % 1'000'000 != 0 ? 1 : 0);
}

// Rounds to the nearest sample: at 48000 Hz, 10 us gives 0 and 11 us, which is 0.528 of a sample,
// gives 1.
std::uint64_t stem_first_sample(std::uint64_t time_us) {
  const std::uint64_t product = saturating_mul(time_us, kStemRate);
  const std::uint64_t sum = product > UINT64_MAX - 500'000 ? UINT64_MAX : product + 500'000;
  return sum / 1'000'000;
}

std::vector<float> decode_click_sample() {
  const std::string& wav = click_sample_wav();
  std::vector<float> out(kClickSampleFrames);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::int16_t v;
    // Skips the 44 header bytes that the WAV writer puts before the samples.
    std::memcpy(&v, wav.data() + 44 + 2 * i, 2);
    out[i] = static_cast<float>(v) / 32768.0f;
  }
  return out;
}

std::vector<float> synthesize_transition_sound(std::uint64_t length) {
  // At least two samples, because the fade below divides by l - 1.
  const std::uint64_t l = std::max<std::uint64_t>(length, 2);
  std::vector<float> out(l);
  std::uint32_t x = 0x5645584C;
  std::int32_t a = 0, b = 0;
  for (std::uint64_t i = 0; i < l; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const std::int32_t n = static_cast<std::int32_t>(x % 65536) - 32768;
    // Two smoothers follow the same noise, one fast and one slow. Their difference loses both the
    // sharpest hiss and the slow drift.
    a = a + (n - a) / 8;
    b = b + (n - b) / 64;
    // A triangular fade, zero at both ends: with five samples, e is 0, 16384, 32768, 16384, 0.
    const std::uint64_t e = std::min(i, l - 1 - i) * 65536 / (l - 1);
    const std::int64_t v = (static_cast<std::int64_t>(a - b) * static_cast<std::int64_t>(e)) / 65536;
    out[i] = static_cast<float>(v) * (1.0f / 32768.0f);
  }
  return out;
}

Status render_click_sound_stem(const StemSink& sink, std::uint64_t duration_us, std::span<const std::uint64_t> clicks,
                               float click_volume, const std::optional<TransitionSound>& transition) {
  const std::uint64_t n = stem_sample_count(duration_us);
  if (n > kStemMaxSamples) return make_error("NLE_CLICK_STEM", "Click sound stem exceeds WAV size limit");
  VX_TRY(sink(stem_header(n)));
  const std::vector<float> click = decode_click_sample();
  std::vector<float> swoosh;
  std::uint64_t swoosh_first = 0;
  if (transition) {
    swoosh = synthesize_transition_sound(stem_sample_count(transition->length_us));
    swoosh_first = stem_first_sample(transition->start_us);
  }
  std::vector<std::uint64_t> firsts(clicks.size());
  std::transform(clicks.begin(), clicks.end(), firsts.begin(), stem_first_sample);

  std::vector<float> block;
  std::string bytes;
  std::size_t next = 0;  // the first click that may still reach a later block
  for (std::uint64_t s0 = 0; s0 < n; s0 += kBlock) {
    const std::uint64_t s1 = std::min(n, s0 + kBlock);
    block.assign(s1 - s0, 0.0f);
    while (next < firsts.size() && firsts[next] + click.size() <= s0) ++next;
    // Starts at `next`, so clicks that began in an earlier block and still sound are carried on
    // here.
    for (std::size_t c = next; c < firsts.size() && firsts[c] < s1; ++c)
      mix_into(block, s0, s1, firsts[c], click, click_volume);
    if (transition) mix_into(block, s0, s1, swoosh_first, swoosh, transition->volume);
    bytes.resize(block.size() * 4);
    for (std::size_t i = 0; i < block.size(); ++i) {
      // Clamped after the mix is complete: two overlapping sounds of 0.7 add up to 1.4 and are
      // stored as 1.0.
      const float v = std::clamp(block[i], -1.0f, 1.0f);
      std::memcpy(bytes.data() + 4 * i, &v, 4);
    }
    VX_TRY(sink(bytes));
  }
  return {};
}

}  // namespace vexlo::nle::audio
