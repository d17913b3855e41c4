#pragma once
// Frames of an exported film read back as pixels, for checks of what the
// export drew: the brightness of a whole frame, and the height of the frame
// counter's black box (the recording's one feature of a known, fixed shape)
// as a measure of the picture's scale. The includer brings
// program_fixture.h first.
#include <cstdint>
#include <string>
#include <vector>

namespace vexlo::test {

// Frame `n` of `film` scaled to w×h, as RGB bytes; empty when it cannot be read.
inline std::vector<std::uint8_t> rgb_frame(const fs::path& film, int n, int w, int h) {
  const std::string bytes = run("ffmpeg -v error -i '" + film.string() + "' -vf 'select=eq(n\\," + std::to_string(n) +
                                "),scale=" + std::to_string(w) + ":" + std::to_string(h) +
                                "' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null");
  if (bytes.size() != static_cast<std::size_t>(w) * h * 3) return {};
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// The mean of the frame's channels, 0 to 255.
inline double mean_level(const std::vector<std::uint8_t>& rgb) {
  if (rgb.empty()) return -1;
  double sum = 0;
  for (const std::uint8_t v : rgb) sum += v;
  return sum / static_cast<double>(rgb.size());
}

// The height in rows of the black and white box at the middle of the frame:
// the rows about the centre whose middle strip holds only grey pixels (the
// box and its white digits), where the colour bars around it are saturated.
inline int counter_box_rows(const std::vector<std::uint8_t>& rgb, int w, int h) {
  if (rgb.empty()) return 0;
  const auto grey_row = [&](int y) {
    int grey = 0, total = 0;
    for (int x = w / 2 - w / 20; x < w / 2 + w / 20; ++x, ++total) {
      const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
      const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
      if (hi - lo < 60) ++grey;
    }
    return grey * 10 >= total * 9;
  };
  int top = h / 2, bottom = h / 2;
  if (!grey_row(top)) return 0;
  while (top > 0 && grey_row(top - 1)) --top;
  while (bottom < h - 1 && grey_row(bottom + 1)) ++bottom;
  return bottom - top + 1;
}

}  // namespace vexlo::test
