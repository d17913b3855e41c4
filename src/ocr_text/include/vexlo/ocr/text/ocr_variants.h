#pragma once
// Reading a selection several ways: as captured, then preprocessed copies
// (contrast, auto-level, chroma isolation, enlarged) when the first reading
// gives a reason, merged block by block, then word corrections, duplicate
// removal and reading order.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vexlo/core/result.h"
#include "vexlo/ocr/ocr.h"
#include "vexlo/ocr/text/ocr_pipeline_types.h"

namespace vexlo::ocr {

// Variants run only on selections up to this size.
inline constexpr std::uint32_t kOcrVariantMaxWidth = 3200;
inline constexpr std::uint32_t kOcrVariantMaxHeight = 2400;
// The whole pipeline reads a selection at most this many times.
inline constexpr unsigned kOcrEngineRunBudget = 5;

// One engine reading of an image (blocks in reading order).
using OcrReader = std::function<Result<std::vector<OcrTextBlock>>(const ImageView&)>;

struct OcrCandidate {
  std::string_view name;  // "contrast", "auto-level", "chroma-isolation", "enlarged"
  std::vector<OcrTextBlock> blocks;
};

Result<OcrPipelineResult> run_ocr_variants(const OcrEngine& engine, OcrRgbaImage image);
// The same over any reader; never calls it more than kOcrEngineRunBudget times.
Result<OcrPipelineResult> run_ocr_variants(const OcrReader& read, OcrRgbaImage image);

bool needs_contrast_variant(const std::vector<OcrTextBlock>& blocks);
// Percentile stretch of a one-byte-per-pixel image, in place.
void auto_level_gray(std::vector<std::uint8_t>& gray);
bool red_blue_fringes(const std::vector<std::uint8_t>& rgb, std::uint32_t width, std::uint32_t height);

void merge_candidate_blocks(std::vector<OcrTextBlock>& base, const std::vector<OcrTextBlock>& candidate,
                            float confidence_floor);
void dedupe_overlapping_blocks(std::vector<OcrTextBlock>& blocks);
// The word-correction passes over the merged list, in their order.
void correct_block_words(std::vector<OcrTextBlock>& blocks);

// The preprocessed copies.
OcrRgbaImage contrast_variant(const OcrRgbaImage& image);
std::vector<std::uint8_t> luma_gray(const OcrRgbaImage& image);
std::vector<std::uint8_t> chroma_isolation_gray(const OcrRgbaImage& image);
OcrRgbaImage enlarged_variant(const OcrRgbaImage& image);

}  // namespace vexlo::ocr
