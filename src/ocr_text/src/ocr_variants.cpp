/*
 * Runs an OCR reader over an image, then over altered copies when the first reading looks weak,
 * and merges the readings into one block list. run_ocr_variants drives it: it decides from the
 * first reading and the pixels which copies to make, and reads them through a shared run budget.
 * merge_candidate_blocks then folds each accepted reading into the base list, which is the state
 * the later steps work on. Word corrections follow the merges, because they compare words across
 * the final blocks. A last removal of duplicates and a sort by position give the result.
 */
#include "vexlo/ocr/text/ocr_variants.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/text_chars.h"
#include "vexlo/ocr/text/text_primitives.h"
#include "vexlo/ocr/text/vocabulary.h"
#include "vexlo/ocr/text/word_filters.h"

namespace vexlo::ocr {
namespace {

// Counts code points after decoding, so a two-byte Cyrillic letter counts once and the thresholds
// below mean characters, not bytes.
std::size_t alnum_count(std::string_view text) {
  std::size_t n = 0;
  for (char32_t c : to_u32(text)) {
    if (is_ocr_alnum(c)) ++n;
  }
  return n;
}

float box_area(const OcrTextBlock& b) { return b.width * b.height; }

struct Intersection {
  float width = 0, height = 0;
};

// For boxes that do not meet, a side comes out negative. Callers must test both sides before
// multiplying, since two negative sides would give a positive area.
Intersection intersect(const OcrTextBlock& a, const OcrTextBlock& b) {
  const float w = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
  const float h = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
  return {w, h};
}

// Share of the smaller box that the other one covers: a 40x20 box lying inside a 100x20 box gives
// 800 / 800 = 1. The floor of 1.0 on the divisor prevents division by zero for empty boxes, and
// the negated tests also turn NaN sides into 0.
float overlap_ratio(const OcrTextBlock& a, const OcrTextBlock& b) {
  const auto i = intersect(a, b);
  if (!(i.width > 0) || !(i.height > 0)) return 0.0f;
  return i.width * i.height / std::max(std::min(box_area(a), box_area(b)), 1.0f);
}

// Puts NaN after all numbers. A plain < with NaN coordinates is no strict weak order, which
// std::stable_sort requires.
bool float_less(float a, float b) {
  const bool na = std::isnan(a), nb = std::isnan(b);
  if (na || nb) return !na && nb;
  return a < b;
}

// Counts engine runs against the budget; a run past it is not made.
class BudgetedReader {
 public:
  // Keeps a reference, so the reader passed in must outlive this object.
  explicit BudgetedReader(const OcrReader& read) : read_(read) {}
  // An empty optional means the budget is spent; an engine failure comes back as a Result holding
  // an error. The run is counted before the call, so failed runs use up budget too.
  std::optional<Result<std::vector<OcrTextBlock>>> operator()(const ImageView& view) {
    if (runs_ >= kOcrEngineRunBudget) return std::nullopt;
    ++runs_;
    return read_(view);
  }

 private:
  const OcrReader& read_;
  unsigned runs_ = 0;
};

std::optional<std::vector<OcrTextBlock>> read_variant(BudgetedReader& read, const ImageView& view) {
  auto result = read(view);
  if (!result || !result->ok()) return std::nullopt;  // a failed variant is dropped
  return std::move(**result);
}

// The view points into `gray` without owning it: the vector must stay alive and unchanged while
// the view is read, and must hold width * height bytes.
ImageView gray_view(const std::vector<std::uint8_t>& gray, const OcrRgbaImage& like) {
  return ImageView::packed(gray.data(), like.width, like.height, PixelLayout::Gray8);
}

// Drops the alpha byte: the source index steps by 4 and the target by 3. The pixels must hold
// width * height * 4 bytes.
std::vector<std::uint8_t> rgb_copy(const OcrRgbaImage& image) {
  std::vector<std::uint8_t> rgb(std::size_t(image.width) * image.height * 3);
  for (std::size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3) {
    rgb[j] = image.pixels[i];
    rgb[j + 1] = image.pixels[i + 1];
    rgb[j + 2] = image.pixels[i + 2];
  }
  return rgb;
}

// Confidence from which a block's words are taken as read, not corrected to
// a vocabulary word one edit away.
constexpr float kVocabularyCorrectionBelow = 0.9f;

// A word that is a vocabulary word with a final "s" or "d" added or removed
// is that word inflected ("crystals", "seconds", "restored"), a real word
// and no misreading: a single-edit correction would corrupt correct text.
bool inflection_of(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  return a.size() == b.size() + 1 && a.starts_with(b) && (a.back() == 's' || a.back() == 'd');
}

// Block texts after one pass that maps each normalized word to a replacement.
template <class Find>
void replace_words_pass(std::vector<OcrTextBlock>& blocks, Find find, float below_confidence = 2.0f) {
  for (auto& block : blocks) {
    if (!(block.confidence < below_confidence)) continue;
    std::vector<std::pair<std::string, std::string>> replacements;
    for (const auto& word : normalized_words(block.text)) {
      if (auto to = find(word)) replacements.emplace_back(word, std::move(*to));
    }
    for (const auto& [from, to] : replacements) block.text = replace_word_token(block.text, from, to);
  }
}

// Corrects a word by the same word printed larger in another block. All words are gathered first
// and the changes applied last, so every comparison uses the readings as they were on entry. Words
// already in the vocabulary are left alone, but the word that replaces one need not be in it.
void cross_block_corrections(std::vector<OcrTextBlock>& blocks) {
  std::vector<OcrWordCandidate> items;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const OcrWordLine line{i, blocks[i].height, blocks[i].confidence};
    for (const auto& word : normalized_words(blocks[i].text)) {
      if (auto item = ocr_word_candidate(word, line)) items.push_back(std::move(*item));
    }
  }
  struct Record {
    std::size_t block;
    std::string from, to;
  };
  std::vector<Record> records;
  for (const auto& s : items) {
    if (is_vocabulary_word(s.word)) continue;
    for (const auto& r : items) {
      // Larger, confident print of a word one edit away wins.
      if (r.line == s.line || !(r.height >= s.height * 1.25f) || !(r.confidence >= 0.82f)) continue;
      if (char_edit_distance(s.word, r.word) != 1 || inflection_of(s.word, r.word)) continue;
      records.push_back({s.line, s.word, r.word});
      break;
    }
  }
  for (const auto& rec : records) blocks[rec.block].text = replace_word_token(blocks[rec.block].text, rec.from, rec.to);
}

// Works in two passes: the first marks blocks that echo a taller, confident block, the second
// rebuilds the marked texts without their single-letter tokens. `words` runs parallel to `blocks`,
// so no block may be added or removed in between.
void drop_stray_letters(std::vector<OcrTextBlock>& blocks) {
  std::vector<std::vector<std::string>> words;
  for (const auto& b : blocks) words.push_back(normalized_words(b.text));
  std::vector<bool> marked(blocks.size(), false);
  for (std::size_t a = 0; a < blocks.size(); ++a) {
    for (std::size_t r = 0; r < blocks.size() && !marked[a]; ++r) {
      if (r == a || !(blocks[r].height >= blocks[a].height * 1.25f) || !(blocks[r].confidence >= 0.82f)) continue;
      // A repeats R's words around its stray letters. Prose that merely
      // shares a few common words with a taller line ("to", "the") is not
      // such a repeat: its single-letter words ("a", "I") are real.
      std::size_t shared = 0, longer = 0;
      for (const auto& w : words[a]) {
        if (std::find(words[r].begin(), words[r].end(), w) != words[r].end()) ++shared;
        if (is_not_single_letter_token(std::string_view(w))) ++longer;
      }
      // At least two shared words are needed, making up at least half of the longer ones. Two
      // shared words out of four pass (4 >= 4), two out of five do not (4 < 5).
      if (shared >= 2 && shared * 2 >= longer) marked[a] = true;
    }
  }
  for (std::size_t a = 0; a < blocks.size(); ++a) {
    if (!marked[a]) continue;
    // The tokens are views into `u`, so it must live until `out` is complete. Tokens are rejoined
    // with one space, and a block made of single letters alone ends up with empty text.
    const auto u = to_u32(blocks[a].text);
    std::u32string out;
    for (auto token : whitespace_tokens(u)) {
      if (!is_not_single_letter_token(token)) continue;
      if (!out.empty()) out.push_back(U' ');
      out += token;
    }
    blocks[a].text = to_utf8(out);
  }
}

}  // namespace

// One doubtful block is enough, but it needs at least four letters or digits; a weak reading of a
// short label or icon does not cost an extra run.
bool needs_contrast_variant(const std::vector<OcrTextBlock>& blocks) {
  return std::any_of(blocks.begin(), blocks.end(),
                     [](const OcrTextBlock& b) { return b.confidence < 0.86f && alnum_count(b.text) > 3; });
}

// Stretches the gray range in place so that the darkest and brightest percent of the pixels
// saturate. For 1000 pixels the targets are 10 and 990, and `low` and `high` are the first levels
// whose running count reaches them.
void auto_level_gray(std::vector<std::uint8_t>& gray) {
  std::array<std::uint64_t, 256> histogram{};
  for (auto v : gray) ++histogram[v];
  const float n = static_cast<float>(std::clamp<std::uint64_t>(gray.size(), 1, 4294967295ull));
  const auto low_target = static_cast<std::uint64_t>(std::round(0.01f * n));
  const auto high_target = static_cast<std::uint64_t>(std::round(0.99f * n));
  const auto level_reaching = [&](std::uint64_t target) {
    std::uint64_t running = 0;
    for (int level = 0; level < 256; ++level) {
      running = std::min<std::uint64_t>(running + histogram[level], 4294967295ull);
      if (running >= target) return level;
    }
    return 255;
  };
  const int low = level_reaching(low_target), high = level_reaching(high_target);
  // Leaves nearly flat images as they are, so that noise is not blown up to full contrast: low 100
  // needs high 109 or more. The same test keeps high - low above zero for the division below.
  if (!(std::min(low + 8, 255) < high)) return;
  // With low 50 and high 200, a value of 125 becomes 75 * 255 / 150 = 127. The two outer branches
  // keep the difference within the range, so the result fits a byte.
  for (auto& v : gray) {
    if (v <= low) v = 0;
    else if (v >= high) v = 255;
    else v = static_cast<std::uint8_t>((v - low) * 255 / (high - low));
  }
}

// Looks for red and blue pixels close together in a row, as at the edges of colour-fringed text.
// `rgb` must hold width * height * 3 bytes; the size test also rejects images too small to judge.
bool red_blue_fringes(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height) {
  if (width < 16 || height < 8) return false;
  // Above two million pixels, every second column and row is sampled, a quarter of the work. The
  // minimum of 80 samples stays the same.
  const std::uint32_t step = std::uint64_t(width) * height > 2'000'000 ? 2 : 1;
  enum Colour { None, Red, Blue };
  const auto colour = [&](std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &rgb[(std::size_t(y) * width + x) * 3];
    const int r = p[0], g = p[1], b = p[2];
    if (r >= 140 && r - g >= 55 && r - b >= 55) return Red;
    if (b >= 140 && b - r >= 55 && b - g >= 55) return Blue;
    return None;
  };
  std::uint64_t samples = 0, transitions = 0;
  for (std::uint32_t y = 0; y < height; y += step) {
    for (std::uint32_t x = 0; x < width; x += step) {
      const Colour c = colour(x, y);
      if (c == None) continue;
      ++samples;
      // Looks up to six pixels to the right, one by one whatever the sampling step. The break
      // makes a sample count as one transition at most, so transitions cannot exceed samples.
      for (std::uint32_t k = x + 1; k <= x + 6 && k < width; ++k) {
        const Colour other = colour(k, y);
        if (other != None && other != c) {
          ++transitions;
          break;
        }
      }
    }
  }
  // At least one coloured sample in five must have the opposite colour nearby: 100 samples need 20
  // transitions. The minimum of 80 stops a few stray pixels from deciding.
  return samples >= 80 && transitions * 5 >= samples;
}

// Spreads the levels around the middle through a table: 100 becomes 76, 200 becomes 255. The clamp
// comes before the cast because converting an out-of-range float to a byte is undefined. The table
// is applied to all four channels; 255 maps to itself, so opaque pixels stay opaque.
OcrRgbaImage contrast_variant(const OcrRgbaImage& image) {
  std::array<std::uint8_t, 256> lut{};
  for (int c = 0; c < 256; ++c) {
    const float v = ((static_cast<float>(c) / 255.0f - 0.5f) * 1.8496f + 0.5f) * 255.0f;
    lut[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  }
  OcrRgbaImage out = image;
  for (auto& v : out.pixels) v = lut[v];
  return out;
}

std::vector<std::uint8_t> luma_gray(const OcrRgbaImage& image) {
  std::vector<std::uint8_t> gray(std::size_t(image.width) * image.height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    // The weights add up to 5000, so white stays exactly 255 and no clamp is needed.
    gray[i] = static_cast<std::uint8_t>((1063u * p[0] + 3576u * p[1] + 361u * p[2]) / 5000u);
  }
  return gray;
}

// Reduces each pixel to its median channel, which one strong channel cannot raise: (255, 0, 0)
// gives 0 and (200, 40, 90) gives 90, while neutral gray keeps its value. The levels are stretched
// before the cut at 200, so that the fixed threshold also suits dim images.
std::vector<std::uint8_t> chroma_isolation_gray(const OcrRgbaImage& image) {
  std::vector<std::uint8_t> gray(std::size_t(image.width) * image.height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    gray[i] = std::max(std::min(p[0], p[1]), std::min(std::max(p[0], p[1]), p[2]));  // median of three
  }
  auto_level_gray(gray);
  for (auto& v : gray) v = v >= 200 ? 255 : 0;
  return gray;
}

// Enlarges by one half and sharpens. It returns an image without pixels when a side is zero or
// resampling yields the wrong size, so callers must test for that. The product is formed in 64
// bits because width * 3 could overflow 32.
OcrRgbaImage enlarged_variant(const OcrRgbaImage& image) {
  const int w = static_cast<int>(std::uint64_t(image.width) * 3 / 2);
  const int h = static_cast<int>(std::uint64_t(image.height) * 3 / 2);
  OcrRgbaImage out;
  if (w <= 0 || h <= 0) return out;
  std::vector<std::uint8_t> enlarged = resample_pixels(image.pixels.data(), image.width, image.height, 4,
                                                       static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                                       ResampleFilter::Lanczos3);
  if (enlarged.size() != std::size_t(w) * h * 4) return out;
  // The matrix wraps `enlarged` without copying it, so the vector must outlive `resized`.
  const cv::Mat resized(h, w, CV_8UC4, enlarged.data());
  cv::Mat blurred;
  cv::GaussianBlur(resized, blurred, cv::Size(0, 0), 0.85, 0.85, cv::BORDER_REPLICATE);
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.pixels.resize(std::size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* r = resized.ptr<std::uint8_t>(y);
    const std::uint8_t* b = blurred.ptr<std::uint8_t>(y);
    std::uint8_t* o = &out.pixels[std::size_t(y) * w * 4];
    for (int i = 0; i < w * 4; ++i) {
      // Adds the difference from the blurred copy back onto the pixel: 120 over a blurred 100
      // becomes 140. Differences of a single level are left alone so that flat areas gain no
      // noise, and constant alpha is unchanged.
      const int v = r[i], diff = v - int(b[i]);
      o[i] = std::abs(diff) > 1 ? static_cast<std::uint8_t>(std::clamp(v + diff, 0, 255)) : r[i];
    }
  }
  return out;
}

// Each candidate is matched with the base block it fits best, at an overlap of 0.45 or more. A
// match is replaced only by a clearly better score, so near-ties keep the base reading; without a
// match, the block is added if it reaches `floor` and has two letters or digits. Added blocks join
// the search for later candidates.
void merge_candidate_blocks(std::vector<OcrTextBlock>& base, const std::vector<OcrTextBlock>& candidate,
                            float floor) {
  for (const auto& p : candidate) {
    std::optional<std::size_t> best;
    bool best_similar = false;
    float best_overlap = 0;
    for (std::size_t q = 0; q < base.size(); ++q) {
      const float overlap = overlap_ratio(base[q], p);
      if (!(overlap >= 0.45f)) continue;
      const bool similar = texts_similar(base[q].text, p.text);
      // Similar texts first, then the larger overlap; on a tie the later one.
      if (!best || (similar && !best_similar) || (similar == best_similar && overlap >= best_overlap)) {
        best = q;
        best_similar = similar;
        best_overlap = overlap;
      }
    }
    if (best) {
      if (score_text_block(p) - score_text_block(base[*best]) > 0.012f) base[*best] = p;
    } else if (p.confidence >= floor && alnum_count(p.text) >= 2) {
      base.push_back(p);
    }
  }
  dedupe_overlapping_blocks(base);
}

void dedupe_overlapping_blocks(std::vector<OcrTextBlock>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::size_t j = i + 1;
    while (j < list.size()) {
      const auto inter = intersect(list[i], list[j]);
      bool duplicate = false;
      if (inter.width > 0 && inter.height > 0) {
        // Same measure as overlap_ratio, worked out here because the width of the intersection is
        // needed again below.
        const float area = inter.width * inter.height / std::max(std::min(box_area(list[i]), box_area(list[j])), 1.0f);
        if (area >= 0.72f) {
          const std::size_t ai = alnum_count(list[i].text), aj = alnum_count(list[j].text);
          // Catches a fragment lying on a full reading although the texts differ: one side has at
          // most two letters or digits, the other at least five, and the narrower box is almost
          // wholly covered in width.
          const bool covers = inter.width / std::max(std::min(list[i].width, list[j].width), 1.0f) >= 0.92f &&
                              ((ai < 3 && aj > 4) || (aj < 3 && ai > 4));
          duplicate = texts_similar(list[i].text, list[j].text) || covers;
        }
      }
      if (!duplicate) {
        ++j;
        continue;
      }
      // The better block takes the earlier position; on equal scores the earlier block stays.
      // After the erase, j already points at the next block and must not advance.
      if (score_text_block(list[j]) > score_text_block(list[i])) list[i] = std::move(list[j]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

// The order matters: spelling is corrected and glued words are split before blocks are compared,
// so cross_block_corrections sees repaired words and skips those that are now in the vocabulary.
void correct_block_words(std::vector<OcrTextBlock>& blocks) {
  for (auto& block : blocks) block.text = fix_leading_zero_words(block.text);
  // A word one edit from a vocabulary word is often another real word
  // ("change", "print"): only a doubtful reading is corrected to it.
  replace_words_pass(
      blocks,
      [](const std::string& w) -> std::optional<std::string> {
        auto correction = vocabulary_correction(w);
        if (correction && inflection_of(w, *correction)) return std::nullopt;
        return correction;
      },
      kVocabularyCorrectionBelow);
  // Splitting has no confidence limit, unlike the correction above.
  replace_words_pass(blocks, [](const std::string& w) -> std::optional<std::string> {
    if (auto split = split_glued_vocabulary_word(w)) return std::move(split->second);
    return std::nullopt;
  });
  cross_block_corrections(blocks);
  drop_stray_letters(blocks);
}

// Only a failure of the first reading is returned as an error; later ones merely lose their
// variant. With every condition met there are five runs, as far as the budget allows, and the
// budget must permit at least the first.
Result<OcrPipelineResult> run_ocr_variants(const OcrReader& reader, OcrRgbaImage image) {
  BudgetedReader read(reader);
  auto first = read(image.view());
  if (!first->ok()) return std::move(*first).error();
  std::vector<OcrTextBlock> base = std::move(**first);

  if (image.width <= kOcrVariantMaxWidth && image.height <= kOcrVariantMaxHeight) {
    // These three variants are all read before any is merged, so each is chosen by the first
    // reading or the pixels and not by another variant's outcome.
    std::optional<std::vector<OcrTextBlock>> contrast, auto_level, chroma;
    if (needs_contrast_variant(base)) {
      const auto copy = contrast_variant(image);
      contrast = read_variant(read, copy.view());
    }
    std::size_t total_chars = 0;
    for (const auto& b : base) total_chars += char_count(b.text);
    if (weighted_block_score(base) < 0.84f && total_chars <= 18) {
      auto gray = luma_gray(image);
      auto_level_gray(gray);
      auto_level = read_variant(read, gray_view(gray, image));
    }
    if (red_blue_fringes(rgb_copy(image), image.width, image.height)) {
      const auto gray = chroma_isolation_gray(image);
      chroma = read_variant(read, gray_view(gray, image));
    }
    if (contrast) merge_candidate_blocks(base, *contrast, 0.55f);
    // The contrast reading may already be merged here, so auto-level has to beat the improved
    // base.
    if (auto_level && weighted_block_score(*auto_level) - weighted_block_score(base) > 0.015f) {
      merge_candidate_blocks(base, *auto_level, 0.55f);
    }
    if (chroma) merge_candidate_blocks(base, *chroma, 0.55f);
    // The enlarged copy is a last resort, judged after the other merges. Its new blocks need a
    // confidence of 0.72 instead of 0.55.
    if (weighted_block_score(base) < 0.78f) {
      const auto enlarged = enlarged_variant(image);
      if (!enlarged.pixels.empty()) {
        if (auto blocks = read_variant(read, enlarged.view())) {
          for (auto& b : *blocks) {
            // Undoes the enlargement by 1.5, so x = 150 returns to 100. Without it the boxes would
            // not overlap their counterparts in `base`.
            b.x *= 0.6666667f;
            b.y *= 0.6666667f;
            b.width *= 0.6666667f;
            b.height *= 0.6666667f;
          }
          merge_candidate_blocks(base, *blocks, 0.72f);
        }
      }
    }
  }

  correct_block_words(base);
  // Corrections can make two overlapping texts similar that differed during the merges, so
  // duplicates are removed once more.
  dedupe_overlapping_blocks(base);
  std::stable_sort(base.begin(), base.end(), [](const OcrTextBlock& a, const OcrTextBlock& b) {
    if (float_less(a.y, b.y)) return true;
    if (float_less(b.y, a.y)) return false;
    return float_less(a.x, b.x);
  });
  return OcrPipelineResult{std::move(image), std::move(base)};
}

// The lambda holds the engine by reference, which is enough because the reader is not used after
// this call returns.
Result<OcrPipelineResult> run_ocr_variants(const OcrEngine& engine, OcrRgbaImage image) {
  const OcrReader reader = [&engine](const ImageView& view) { return run_ocr(engine, view, BlockOrder::ReadingOrder); };
  return run_ocr_variants(reader, std::move(image));
}

}  // namespace vexlo::ocr
