// The variant pipeline over a scripted reader: which variants run, the size
// limit and the run budget, merging, duplicates and word corrections.

#include <gtest/gtest.h>

#include <deque>

#include "test_images.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/ocr_variants.h"

namespace vexlo::ocr {
namespace {

using test::fill_rect;
using test::solid_image;

OcrTextBlock block(std::string text, float confidence, float x = 0, float y = 0, float w = 100, float h = 20) {
  OcrTextBlock b;
  b.text = std::move(text);
  b.confidence = confidence;
  b.x = x, b.y = y, b.width = w, b.height = h;
  return b;
}

struct SeenImage {
  PixelLayout layout;
  std::uint32_t width, height;
};

// Answers each reading from a queue (an empty reading once it runs out) and
// records what it was shown.
struct ScriptedReader {
  std::deque<Result<std::vector<OcrTextBlock>>> answers;
  std::vector<SeenImage> seen;

  OcrReader reader() {
    return [this](const ImageView& view) -> Result<std::vector<OcrTextBlock>> {
      seen.push_back({view.layout, view.width, view.height});
      if (answers.empty()) return std::vector<OcrTextBlock>{};
      auto next = std::move(answers.front());
      answers.pop_front();
      return next;
    };
  }
};

// Red and blue pixels side by side, as colour fringes around text leave them.
OcrRgbaImage fringed_image() {
  OcrRgbaImage image = solid_image(64, 16, 255, 255, 255);
  for (std::uint32_t x = 0; x < 64; x += 2) {
    fill_rect(image, x, 0, x + 1, 8, 220, 20, 20);
    fill_rect(image, x + 1, 0, x + 2, 8, 20, 20, 220);
  }
  return image;
}

TEST(OcrVariants, SelectionsBeyondTheLimitRunNoVariant) {
  for (const auto& [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{3201, 4}, {4, 2401}}) {
    ScriptedReader script;
    script.answers.push_back(std::vector<OcrTextBlock>{block("kkey", 0.3f, 0, 30), block("Level 0ptions", 0.4f, 0, 0)});
    auto result = run_ocr_variants(script.reader(), solid_image(w, h, 255, 255, 255));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(script.seen.size(), 1u) << w << "x" << h;
    // Word corrections and reading order still apply.
    ASSERT_EQ(result->blocks.size(), 2u);
    EXPECT_EQ(result->blocks[0].text, "Level Options");
    EXPECT_EQ(result->blocks[1].text, "key");
    EXPECT_EQ(result->image.width, w);
  }
  // At the limit variants still run: an empty reading tries auto-level and enlarged.
  ScriptedReader script;
  ASSERT_TRUE(run_ocr_variants(script.reader(), solid_image(3200, 4, 255, 255, 255)).ok());
  EXPECT_EQ(script.seen.size(), 3u);
}

TEST(OcrVariants, EveryVariantInOrderWithinTheBudget) {
  ScriptedReader script;
  script.answers.push_back(std::vector<OcrTextBlock>{block("Levle", 0.5f)});
  auto result = run_ocr_variants(script.reader(), fringed_image());
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(script.seen.size(), kOcrEngineRunBudget);
  EXPECT_EQ(script.seen[0].layout, PixelLayout::Rgba8);  // as captured
  EXPECT_EQ(script.seen[1].layout, PixelLayout::Rgba8);  // contrast
  EXPECT_EQ(script.seen[2].layout, PixelLayout::Gray8);  // auto-level
  EXPECT_EQ(script.seen[3].layout, PixelLayout::Gray8);  // chroma isolation
  EXPECT_EQ(script.seen[4].width, 96u);                  // enlarged by 3/2
  EXPECT_EQ(script.seen[4].height, 24u);
}

TEST(OcrVariants, WhichVariantsAFirstReadingCallsFor) {
  EXPECT_FALSE(needs_contrast_variant({block("OK!", 0.5f)}));
  EXPECT_TRUE(needs_contrast_variant({block("Level", 0.85f)}));
  EXPECT_FALSE(needs_contrast_variant({block("Level", 0.86f)}));

  // 19 characters never get auto-level; black on white never gets chroma.
  ScriptedReader script;
  script.answers.push_back(std::vector<OcrTextBlock>{block("abcdefghijklmnopqrs", 0.99f)});
  OcrRgbaImage text_like = solid_image(64, 16, 255, 255, 255);
  fill_rect(text_like, 4, 4, 60, 12, 0, 0, 0);
  ASSERT_TRUE(run_ocr_variants(script.reader(), text_like).ok());
  EXPECT_EQ(script.seen.size(), 1u);
  EXPECT_FALSE(red_blue_fringes(std::vector<std::uint8_t>(64 * 16 * 3, 0), 64, 16));
}

TEST(OcrVariants, FailedVariantIsDroppedAndFirstFailureReturned) {
  ScriptedReader failing_first;
  failing_first.answers.push_back(make_ocr_error(OcrErrorKind::Model, "boom"));
  auto failed = run_ocr_variants(failing_first.reader(), solid_image(32, 16, 255, 255, 255));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().code, kOcrModelError);

  ScriptedReader failing_variant;
  failing_variant.answers.push_back(std::vector<OcrTextBlock>{});
  failing_variant.answers.push_back(make_ocr_error(OcrErrorKind::Model, "variant"));
  failing_variant.answers.push_back(std::vector<OcrTextBlock>{block("Resume", 0.95f, 10, 10, 60, 30)});
  auto result = run_ocr_variants(failing_variant.reader(), solid_image(32, 16, 255, 255, 255));
  ASSERT_TRUE(result.ok());
  ASSERT_EQ(result->blocks.size(), 1u);
  EXPECT_EQ(result->blocks[0].text, "Resume");
  // The enlarged reading's box comes back in the captured image's pixels.
  EXPECT_NEAR(result->blocks[0].x, 6.6666667f, 1e-4);
  EXPECT_NEAR(result->blocks[0].height, 20.0f, 1e-4);
}

TEST(OcrVariants, MergeFloorsAndReplacementMargin) {
  const std::vector<std::tuple<float, std::string, float, std::size_t>> cases = {
      {0.55f, "ab", 0.55f, 2}, {0.549f, "ab", 0.55f, 1}, {0.55f, "a", 0.55f, 1},
      {0.72f, "ab", 0.72f, 2}, {0.71f, "ab", 0.72f, 1}};
  for (const auto& [confidence, text, floor, expected] : cases) {
    std::vector<OcrTextBlock> base = {block("Title", 0.9f, 0, 0, 100, 20)};
    merge_candidate_blocks(base, {block(text, confidence, 0, 100, 50, 20)}, floor);
    EXPECT_EQ(base.size(), expected) << confidence << " " << text;
  }
  for (const auto& [candidate, replaced] : std::vector<std::pair<float, bool>>{{0.7125f, true}, {0.7115f, false}}) {
    std::vector<OcrTextBlock> base = {block("Hxllo", 0.7f)};
    merge_candidate_blocks(base, {block("Hello", candidate)}, 0.55f);
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].text, replaced ? "Hello" : "Hxllo") << candidate;
  }
  // A similar reading wins the match over a later, equally overlapping dissimilar one.
  std::vector<OcrTextBlock> base = {block("Options", 0.6f, 0, 0, 100, 20), block("zzzz", 0.6f, 0, 0, 100, 20)};
  merge_candidate_blocks(base, {block("0ptions", 0.99f, 5, 0, 90, 20)}, 0.55f);
  EXPECT_EQ(base[0].text, "0ptions");
}

TEST(OcrVariants, DuplicatesKeepTheBetterReading) {
  std::vector<OcrTextBlock> equal = {block("Settings", 0.9f), block("Settings", 0.9f, 2, 0)};
  equal[1].positions = {1.0f};
  dedupe_overlapping_blocks(equal);
  ASSERT_EQ(equal.size(), 1u);
  EXPECT_TRUE(equal[0].positions.empty());  // the earlier one stays

  std::vector<OcrTextBlock> better = {block("Setings", 0.6f), block("far", 0.9f, 500, 500), block("Settings", 0.9f, 2, 0)};
  dedupe_overlapping_blocks(better);
  ASSERT_EQ(better.size(), 2u);
  EXPECT_EQ(better[0].text, "Settings");  // moved into the earlier place
  EXPECT_EQ(better[1].text, "far");

  // A short reading inside a long one's width is a duplicate too.
  std::vector<OcrTextBlock> covered = {block("ok", 0.99f, 0, 0, 100, 20), block("Continue", 0.9f, 2, 0, 96, 20)};
  dedupe_overlapping_blocks(covered);
  ASSERT_EQ(covered.size(), 1u);
}

TEST(OcrVariants, WordCorrections) {
  std::vector<OcrTextBlock> blocks = {
      block("magicsword 0ptions", 0.9f, 0, 0, 200, 20),
      block("Gxld", 0.9f, 0, 40, 60, 10),                // smaller print of the next block's word
      block("Gold", 0.9f, 0, 60, 60, 20),
      block("a Quest Log b,", 0.7f, 0, 100, 100, 10),    // stray letters beside a larger heading
      block("Quest Log", 0.9f, 0, 120, 100, 20),
  };
  correct_block_words(blocks);
  EXPECT_EQ(blocks[0].text, "magic sword Options");
  EXPECT_EQ(blocks[1].text, "Gold");
  EXPECT_EQ(blocks[3].text, "Quest Log");
  EXPECT_EQ(blocks[4].text, "Quest Log");
}

TEST(OcrVariants, CorrectionsLeaveRealWordsAlone) {
  // Inflections of vocabulary words are words, not misreadings; prose that
  // shares two common words with a taller line keeps its "a".
  std::vector<OcrTextBlock> blocks = {
      block("Collect 10 crystals, wait a second", 0.99f, 0, 0, 300, 20),
      block("Items", 0.95f, 0, 40, 60, 10),
      block("Item", 0.95f, 0, 60, 60, 20),
      block("Restart to apply the update to", 0.99f, 0, 100, 300, 20),
      block("Drag a region to capture it, or press Escape to cancel.", 0.99f, 0, 130, 300, 15),
      // Real words one edit from a vocabulary word, read with confidence;
      // the same word in a doubtful reading is corrected.
      block("Undo last change", 0.95f, 0, 200, 300, 20),
      block("Print this page", 0.9f, 0, 230, 300, 20),
      block("Print this page", 0.89f, 0, 260, 300, 20),
  };
  correct_block_words(blocks);
  EXPECT_EQ(blocks[5].text, "Undo last change");
  EXPECT_EQ(blocks[6].text, "Print this page");
  EXPECT_EQ(blocks[7].text, "Point this page");
  EXPECT_EQ(blocks[0].text, "Collect 10 crystals, wait a second");
  EXPECT_EQ(blocks[1].text, "Items");
  EXPECT_EQ(blocks[4].text, "Drag a region to capture it, or press Escape to cancel.");
}

TEST(OcrVariants, ImageOperations) {
  std::vector<std::uint8_t> gray;
  for (int i = 0; i < 100; ++i) gray.push_back(static_cast<std::uint8_t>(100 + i / 2));
  auto stretched = gray;
  auto_level_gray(stretched);
  EXPECT_EQ(stretched.front(), 0);
  EXPECT_EQ(stretched.back(), 255);
  std::vector<std::uint8_t> flat(100, 90);
  flat[0] = 95;
  auto unchanged = flat;
  auto_level_gray(unchanged);  // low + 8 is not below high
  EXPECT_EQ(unchanged, flat);

  const auto contrast = contrast_variant(solid_image(2, 1, 0, 128, 255));
  EXPECT_EQ(contrast.pixels[0], 0);
  EXPECT_EQ(contrast.pixels[1], 128);
  EXPECT_EQ(contrast.pixels[2], 255);

  EXPECT_EQ(luma_gray(solid_image(1, 1, 255, 255, 255))[0], 255);
  EXPECT_TRUE(red_blue_fringes(std::vector<std::uint8_t>(), 0, 0) == false);
  const auto fringed = fringed_image();
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < fringed.pixels.size(); i += 4) rgb.insert(rgb.end(), &fringed.pixels[i], &fringed.pixels[i + 3]);
  EXPECT_TRUE(red_blue_fringes(rgb, 64, 16));
  EXPECT_FALSE(red_blue_fringes(rgb, 15, 16));  // narrower than 16 fails the test
}

}  // namespace
}  // namespace vexlo::ocr
