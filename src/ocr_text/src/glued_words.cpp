/*
 * Finds word breaks in a recognised text without spaces from the pixels of its box.
 * split_glued_words_by_image drives the work: block_ink_columns marks the columns that hold ink,
 * ink_gaps lists the empty runs between them, and only runs wide enough to part words are kept.
 * Those are matched to character boundaries by the recogniser's positions when there is one per
 * character, otherwise by estimated glyph widths. Column numbers count from the crop's left edge,
 * not the image's. When nothing can be split, the normalised text comes back as it is.
 */
#include "vexlo/ocr/text/glued_words.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "vexlo/ocr/text/glyph_widths.h"
#include "vexlo/ocr/text/text_chars.h"
#include "vexlo/ocr/text/text_primitives.h"
#include "vexlo/ocr/text/vocabulary.h"

namespace vexlo::ocr {
namespace {

// The range tests come before the cast because converting a NaN, negative or too large double to
// an unsigned integer is undefined.
std::uint32_t clamp_edge(double v, std::uint32_t limit) {
  if (!(v > 0)) return 0;  // negative and NaN edges start at the image border
  if (v >= static_cast<double>(limit)) return limit;
  return static_cast<std::uint32_t>(v);
}

// The median of each channel over the border samples.
std::array<std::uint8_t, 3> background_of(std::basic_string_view<std::uint8_t> samples) {
  std::array<std::uint8_t, 3> bg{};
  const auto planes = std::array{rgb_red_plane(samples), rgb_green_plane(samples), rgb_blue_plane(samples)};
  for (std::size_t ch = 0; ch < 3; ++ch) {
    auto values = planes[ch];
    std::sort(values.begin(), values.end());
    // This is the upper median, so the samples must not be empty; the 4 by 4 minimum crop in
    // block_ink_columns guarantees that.
    bg[ch] = values[values.size() / 2];
  }
  return bg;
}

}  // namespace

std::optional<InkColumns> block_ink_columns(const OcrRgbaImage& image, const OcrBox& box) {
  // The pixel lambda below indexes without a check, so a buffer shorter than four bytes per pixel
  // is refused here.
  if (image.pixels.size() < std::size_t(image.width) * image.height * 4) return std::nullopt;
  const std::uint32_t left = clamp_edge(std::floor(double(box.x)), image.width);
  const std::uint32_t top = clamp_edge(std::floor(double(box.y)), image.height);
  const std::uint32_t right = clamp_edge(std::ceil(double(box.x) + double(box.width)), image.width);
  const std::uint32_t bottom = clamp_edge(std::ceil(double(box.y) + double(box.height)), image.height);
  // Adding 4 to the near edge, rather than subtracting, keeps the unsigned values from wrapping
  // when the clamped box is empty or inverted.
  if (right < left + 4 || bottom < top + 4) return std::nullopt;
  const std::uint32_t W = right - left, H = bottom - top;
  const auto pixel = [&](std::uint32_t col, std::uint32_t row) {
    return &image.pixels[(std::size_t(top + row) * image.width + left + col) * 4];
  };

  std::basic_string<std::uint8_t> samples;
  const auto sample = [&](std::uint32_t col, std::uint32_t row) { samples.append(pixel(col, row), 3); };
  for (std::uint32_t c = 0; c < W; ++c) {
    sample(c, 0);
    sample(c, H - 1);
  }
  // The corners were sampled with the top and bottom rows, so the sides skip the first and last
  // row.
  for (std::uint32_t r = 1; r + 1 < H; ++r) {
    sample(0, r);
    sample(W - 1, r);
  }
  const auto bg = background_of(samples);
  auto distances = rgb_distance_plane(samples, bg);
  std::sort(distances.begin(), distances.end());
  const std::size_t at = static_cast<std::size_t>(std::lround(0.7 * double(distances.size() - 1)));
  // Taking the distance at the 70% rank lets almost a third of the border be text without raising
  // the threshold. The result stays within 26 and 255: a distance of 5 gives 19 and becomes 26, 40
  // gives 54, 250 gives 264 and becomes 255.
  const int threshold = std::max(std::min(int(distances[at]) + 14, 255), 26);

  InkColumns out;
  out.left = left;
  out.width = W;
  out.height = H;
  out.ink.assign(W, false);
  out.touched.assign(W, false);
  // A column needs ink in a twelfth of the rows: 2 pixels at height 30, 1 below height 24. A
  // single stray pixel in a tall crop therefore marks the column as touched but not as ink.
  const std::uint32_t min_ink = std::max<std::uint32_t>(1, H / 12);
  for (std::uint32_t c = 0; c < W; ++c) {
    std::uint32_t count = 0;
    for (std::uint32_t r = 0; r < H; ++r) {
      const std::uint8_t* p = pixel(c, r);
      int d = 0;
      for (int ch = 0; ch < 3; ++ch) d = std::max(d, std::abs(int(p[ch]) - int(bg[ch])));
      if (d >= threshold) ++count;
    }
    out.ink[c] = count >= min_ink;
    out.touched[c] = count > 0;
  }
  const auto first_it = std::find(out.ink.begin(), out.ink.end(), true);
  if (first_it == out.ink.end()) return std::nullopt;
  out.first = static_cast<std::uint32_t>(first_it - out.ink.begin());
  // The reverse search gives the number of blank columns at the right: with W = 10 and two of
  // them, last is 7.
  out.last = static_cast<std::uint32_t>(W - 1 - (std::find(out.ink.rbegin(), out.ink.rend(), true) - out.ink.rbegin()));
  if (out.first >= out.last) return std::nullopt;
  return out;
}

// Gaps are half-open and have ink on both sides, since the scan stays between the first and last
// ink columns. Ink flags 1 1 0 0 1 0 1 give the gaps 2 to 4 and 5 to 6.
std::vector<InkGap> ink_gaps(const InkColumns& columns) {
  std::vector<InkGap> gaps;
  for (std::uint32_t c = columns.first + 1; c < columns.last;) {
    if (columns.ink[c]) {
      ++c;
      continue;
    }
    const std::uint32_t start = c;
    while (c < columns.last && !columns.ink[c]) ++c;
    gaps.push_back(InkGap{start, c});
  }
  return gaps;
}

// A break k puts a space before character k, so "goback" with break 2 becomes "go back". The
// breaks must be ascending; one at or past the end adds nothing.
std::string insert_spaces_at(std::u32string_view characters, const std::vector<std::size_t>& breaks) {
  std::u32string out;
  std::size_t b = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    while (b < breaks.size() && breaks[b] < i) ++b;
    if (b < breaks.size() && breaks[b] == i) out.push_back(U' ');
    out.push_back(characters[i]);
  }
  return to_utf8(out);
}

// Maps the centre of each gap linearly from the ink span onto the range of the positions, then
// breaks at the boundary whose midpoint lies nearest. With ink from 0 to 100, positions 0 to 5 and
// a gap from 48 to 52, the centre 50 maps to 2.5, the midpoint of characters 2 and 3, so the break
// is 3. On a tie the earlier boundary wins.
std::string split_by_char_positions(std::u32string_view chars, const std::vector<InkGap>& gaps, std::uint32_t first,
                                    std::uint32_t last, const std::vector<float>& positions) {
  const std::size_t n = chars.size(), g = gaps.size();
  // The caller counts the characters of the raw text, so a count changed by normalisation is
  // caught here and the text stays unsplit.
  if (g == 0 || n != positions.size() || n < 2) return to_utf8(chars);
  const float span = static_cast<float>(std::max<std::int64_t>(std::int64_t(last) - std::int64_t(first), 1));
  const float p0 = positions.front();
  const float range = std::max(positions.back() - p0, 1.1920929e-7f);
  std::vector<std::size_t> breaks;
  std::size_t previous = 0;
  for (std::size_t i = 0; i < g; ++i) {
    const std::size_t lo = breaks.empty() ? 1 : previous + 1;
    if (n < g - i) break;
    // Leaves one character for each gap still to come: 6 characters and 2 gaps allow break 4 at
    // most for the first and 5 for the second. This also keeps chars[best] in range.
    const std::size_t hi = n - (g - i);
    if (hi < lo) break;
    const float centre = (static_cast<float>(gaps[i].start) + static_cast<float>(gaps[i].end)) * 0.5f;
    const float t = std::clamp((centre - static_cast<float>(first)) / span, 0.0f, 1.0f) * range + p0;
    std::size_t best = lo;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t k = lo; k <= hi; ++k) {
      const float mid = (positions[k - 1] + positions[k]) * 0.5f;
      const float d = std::fabs(mid - t);
      if (d < best_distance) best_distance = d, best = k;
    }
    // A closing mark belongs to the word before it, so the break moves past it: "Save,Exit" broken
    // at 4 is broken at 5 instead.
    if (is_closing_punctuation(chars[best])) best = std::min(best + 1, hi);
    breaks.push_back(best);
    previous = best;
  }
  return insert_spaces_at(chars, breaks);
}

// Scales the pixel widths of the words to glyph units and breaks where the running character width
// comes nearest. For "goback" with widths 20 and 40, all factors are 1, the first target is 20 * 6
// / 60 = 2, and the result is "go back".
std::string split_by_width_estimates(std::u32string_view chars, const std::vector<std::uint32_t>& widths) {
  const std::size_t n = chars.size(), m = widths.size();
  if (n < m || m < 2) return to_utf8(chars);
  double total = 0;
  for (auto w : widths) total += w;
  const auto factors = ocr_char_width_factors(chars);
  float factor_sum = 0;
  for (float f : factors) factor_sum += f;
  const float units = std::max(factor_sum, 1.0f);
  // prefix[k]: the width of the first k characters.
  std::vector<float> prefix(n + 1, 0.0f);
  for (std::size_t k = 0; k < n; ++k) prefix[k + 1] = prefix[k] + factors[k];
  std::vector<std::size_t> breaks;
  double run = 0;
  std::size_t previous = 0;
  for (std::size_t b = 0; b + 1 < m; ++b) {
    run += widths[b];
    const float target = static_cast<float>(run * units / std::max(total, 1.0));
    const std::size_t lo = breaks.empty() ? 1 : previous + 1;
    // Adding before subtracting m keeps the unsigned value from wrapping; the last break can reach
    // n - 1.
    const std::size_t hi = n + b + 1 - m;
    std::size_t best = lo;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t k = lo; k <= hi; ++k) {
      const float d = std::fabs(prefix[k] - target);
      if (d < best_distance) best_distance = d, best = k;
    }
    if (best < n && is_closing_punctuation(chars[best])) best = std::min(best + 1, hi);
    breaks.push_back(best);
    previous = best;
  }
  return insert_spaces_at(chars, breaks);
}

std::string split_glued_words_by_image(const OcrRgbaImage& image, std::string_view text, const OcrBox& box,
                                       const std::vector<float>& positions) {
  const std::string s = normalize_text_spacing(text);
  const std::u32string chars = to_u32(s);
  const auto core = trim_to_alnum(chars);
  // The vocabulary holds lower-case words, so the core is lower-cased for the lookup. A known word
  // is kept whole whatever its pixels show.
  if (!core.empty() && is_vocabulary_word(std::u32string_view(unicode_lower(core)))) return s;
  if (std::any_of(chars.begin(), chars.end(), is_ocr_whitespace) || chars.size() < 3) return s;
  const auto columns = block_ink_columns(image, box);
  if (!columns) return s;
  const std::uint32_t H = columns->height, first = columns->first, last = columns->last;
  const std::vector<InkGap> gaps = ink_gaps(*columns);
  if (gaps.empty()) return s;

  std::vector<std::uint32_t> lengths;
  for (const auto& gap : gaps) lengths.push_back(gap.length());
  std::sort(lengths.begin(), lengths.end());
  // A low rank among the sorted gaps stands for the spacing between letters. With H = 30 and p = 2
  // the candidates are 6, 5 and 4, so a word gap needs 6 columns. A lone gap is its own p and
  // cannot reach 2.35 times itself, so it is not kept.
  const std::uint32_t p = lengths[static_cast<std::size_t>(std::floor(0.3 * double(lengths.size())))];
  const auto min_gap = std::max({static_cast<std::uint32_t>(std::ceil(0.19 * double(H))),
                                 static_cast<std::uint32_t>(std::ceil(2.35 * double(p))), std::uint32_t{4}});
  // Thin horizontal strokes (the foot of an L, the bar of a T) fall below
  // the per-column ink count and open a false gap inside a word; a word gap
  // also holds a run of that width free of any ink pixel.
  const auto clean_run = [&](const InkGap& gap) {
    std::uint32_t best = 0, run = 0;
    for (std::uint32_t c = gap.start; c < gap.end; ++c) {
      run = columns->touched[c] ? 0 : run + 1;
      best = std::max(best, run);
    }
    return best;
  };
  std::vector<InkGap> kept;
  for (const auto& gap : gaps) {
    if (gap.length() >= min_gap && clean_run(gap) >= min_gap) kept.push_back(gap);
  }
  // Each kept gap needs a character on both sides, so there must be fewer gaps than characters.
  if (kept.empty() || kept.size() >= chars.size()) return s;

  if (positions.size() == char_count(text)) return split_by_char_positions(chars, kept, first, last, positions);
  std::vector<std::uint32_t> widths;
  widths.push_back(std::max<std::uint32_t>(kept.front().start - first, 1));
  for (std::size_t i = 1; i < kept.size(); ++i) widths.push_back(std::max<std::uint32_t>(kept[i].start - kept[i - 1].end, 1));
  // last is an ink column itself, hence the + 1: ink from 2 to 50 with a gap from 20 to 28 gives
  // widths 18 and 23. Gaps that were not kept count as part of their word.
  widths.push_back(std::max<std::uint32_t>(last + 1 - kept.back().end, 1));
  return split_by_width_estimates(chars, widths);
}

}  // namespace vexlo::ocr
