#pragma once
// Frames of an exported film read back as pixels, one or all of them at
// once, for checks of what the export drew: how much of a picture a frame
// mixes over its backdrop, and the height of the frame counter's black box
// (the recording's one feature of a known, fixed shape) as a measure of the
// picture's scale. The includer brings program_fixture.h first.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vexlo::test {

// The next number of a netpbm header from `at`, past the whitespace before
// it; -1 when there is none.
inline int netpbm_number(const std::string& bytes, std::size_t& at) {
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  int value = -1;
  const auto [end, ec] = std::from_chars(bytes.data() + at, bytes.data() + bytes.size(), value);
  if (ec != std::errc()) return -1;
  at = static_cast<std::size_t>(end - bytes.data());
  return value;
}

// The frames FFmpeg decodes from `film` through `picking` (its options
// between the input and the output), in one decode, as bytes of `format`
// ("gray" or "rgb24"). FFmpeg writes them as netpbm pictures, each header
// giving its picture's size; a picture cut short ends the list.
inline std::vector<std::string> netpbm_frames(const fs::path& film, const std::string& picking, const std::string& format) {
  const bool gray = format == "gray";
  const std::string all = run("ffmpeg -v error -i '" + film.string() + "' " + picking + " -f image2pipe -c:v " +
                              (gray ? "pgm" : "ppm") + " -pix_fmt " + format + " -");
  std::vector<std::string> frames;
  std::size_t at = 0;
  while (all.compare(at, 2, gray ? "P5" : "P6") == 0) {
    at += 2;
    const int width = netpbm_number(all, at), height = netpbm_number(all, at), most = netpbm_number(all, at);
    const std::size_t size = static_cast<std::size_t>(std::max(width, 0)) * std::max(height, 0) * (gray ? 1 : 3);
    if (most != 255 || size == 0 || ++at + size > all.size()) break;
    frames.push_back(all.substr(at, size));
    at += size;
  }
  return frames;
}

// Frames `numbers` of `film` scaled to w×h, as RGB bytes, by frame number,
// read in one pass over the film (each read of its own would decode it from
// the start again); a frame that cannot be read is missing.
inline std::map<int, std::vector<std::uint8_t>> rgb_frames(const fs::path& film, std::vector<int> numbers, int w, int h) {
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  std::map<int, std::vector<std::uint8_t>> frames;
  if (numbers.empty()) return frames;
  std::string picked;
  for (int n : numbers) picked += (picked.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  const std::vector<std::string> read =
      netpbm_frames(film, "-vf 'select=" + picked + ",scale=" + std::to_string(w) + ":" + std::to_string(h) +
                              "' -vsync 0 -frames:v " + std::to_string(numbers.size()), "rgb24");
  // The frames come in the film's order; a short answer leaves the ones
  // past its end unread (a frame number beyond the film's last).
  for (std::size_t i = 0; i < numbers.size() && i < read.size(); ++i)
    frames[numbers[i]] = std::vector<std::uint8_t>(read[i].begin(), read[i].end());
  return frames;
}

// The first `count` frames of `film` in one decode, as bytes of `format`
// ("gray" or "rgb24") at the film's own size: frame n is the one
// `select=eq(n,N)` picks, for a test that reads many frames of a film
// without decoding it from its start for each.
inline std::vector<std::string> film_frames(const fs::path& film, const std::string& format, int count) {
  return netpbm_frames(film, "-fps_mode passthrough -frames:v " + std::to_string(count), format);
}

// How much of a picture a mixed frame holds over its backdrop, 0 to 1: for
// every channel value where the full picture and the backdrop alone differ
// clearly, (mixed - backdrop) / (full - backdrop); the median of those, so
// what moves between the frames (the counter's digits) does not count.
inline double picture_share(const std::vector<std::uint8_t>& full, const std::vector<std::uint8_t>& mixed,
                            const std::vector<std::uint8_t>& backdrop) {
  if (full.empty() || full.size() != mixed.size() || full.size() != backdrop.size()) return -1;
  std::vector<double> shares;
  for (std::size_t i = 0; i < full.size(); ++i) {
    const double span = static_cast<double>(full[i]) - backdrop[i];
    if (span > 80 || span < -80) shares.push_back((static_cast<double>(mixed[i]) - backdrop[i]) / span);
  }
  if (shares.empty()) return -1;
  std::nth_element(shares.begin(), shares.begin() + static_cast<std::ptrdiff_t>(shares.size() / 2), shares.end());
  return shares[shares.size() / 2];
}

// Pixels of the recording's pure green bar, which no backdrop holds.
inline int green_pixels(const std::vector<std::uint8_t>& rgb) {
  int n = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    if (rgb[i + 1] > 200 && rgb[i] < 80 && rgb[i + 2] < 80) ++n;
  return n;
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
