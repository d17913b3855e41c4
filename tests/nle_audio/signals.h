#pragma once
// Speech-like test signals: noise in bursts of random length and loudness,
// from a fixed seed so every run sees the same samples.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace vexlo::nle::testing {

inline std::vector<std::int16_t> burst_signal(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::int16_t> out(n);
  std::size_t at = 0;
  while (at < n) {
    const auto len = static_cast<std::size_t>(400 + unit(gen) * 2400);
    const double gain = unit(gen) < 0.35 ? 20.0 : 800.0 + unit(gen) * 6000.0;
    for (std::size_t i = 0; i < len && at < n; ++i, ++at)
      out[at] = static_cast<std::int16_t>(std::clamp(noise(gen) * gain, -32768.0, 32767.0));
  }
  return out;
}

// `signal` heard `delay` samples later (earlier when negative), with noise of
// its own at `noise_gain`.
inline std::vector<std::int16_t> delayed(const std::vector<std::int16_t>& signal, std::int64_t delay, double noise_gain,
                                         std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<std::int16_t> out(signal.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::int64_t from = static_cast<std::int64_t>(i) - delay;
    const double v = from >= 0 && from < static_cast<std::int64_t>(signal.size()) ? signal[from] : 0.0;
    out[i] = static_cast<std::int16_t>(std::clamp(v + noise(gen) * noise_gain, -32768.0, 32767.0));
  }
  return out;
}

}  // namespace vexlo::nle::testing
