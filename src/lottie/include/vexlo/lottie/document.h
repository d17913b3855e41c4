#pragma once
// One Lottie animation made ready for rendering: sanitised, its fonts checked
// against the registry, its timing known, its text and colour slots open to
// changes. Every change renews `serial`, which tells canvases to reload.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vexlo/lottie/assets.h"
#include "vexlo/lottie/error.h"
#include "vexlo/lottie/sanitizer.h"

namespace vexlo::lottie {

struct LottieDocument {
  // Fixed after opening and shared between copies.
  std::shared_ptr<const std::string> json;
  std::shared_ptr<const std::vector<LottieTextSlot>> text_slots;
  std::shared_ptr<const std::vector<LottieColourSlot>> colour_slots;
  std::shared_ptr<const std::vector<std::string>> required_fonts;

  std::uint64_t serial = 0;
  std::uint64_t max_text_slot_bytes = 0;
  std::map<std::string, std::string> text_overrides;
  std::map<std::string, Rgb8> colour_overrides;
  std::shared_ptr<const std::string> slot_json;  // null while both maps are empty

  std::uint32_t width = 0, height = 0;
  float frame_rate = 0;
  float frame_count = 0;  // out point minus in point, at least 1
  float duration = 0;     // seconds
};

Result<LottieDocument> open_lottie_document(std::string_view json, const LottieAssetResolver& resolver);
Result<LottieDocument> open_lottie_document_with_limits(std::string_view json,
                                                              const LottieAssetResolver& resolver,
                                                              const LottieLimits& limits);

// Line breaks are normalised to CR (Lottie's line separator); the length
// limit applies to the text as given.
Status set_lottie_text(LottieDocument& document, std::string_view slot_id, std::string_view text);
Status set_lottie_colour(LottieDocument& document, std::string_view slot_id, std::uint8_t red,
                               std::uint8_t green, std::uint8_t blue);

// An engine animation made from a document, owned by its canvas.
class LottieAnimation {
 public:
  ~LottieAnimation();
  LottieAnimation(LottieAnimation&&) noexcept;
  LottieAnimation& operator=(LottieAnimation&&) noexcept;

  std::uint64_t serial() const;
  // Every frame of the document's timeline that is a multiple of
  // 1/timeline_scale is drawn exactly (the engine draws whole frames only).
  std::uint32_t timeline_scale() const;
  // Natural size of the composition.
  std::uint32_t width() const;
  std::uint32_t height() const;

  struct Impl;
  explicit LottieAnimation(std::unique_ptr<Impl> impl);
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// The engine sees only the sanitised JSON with the document's slots applied,
// its text laid out as shapes and its timeline scaled by `timeline_scale`.
Result<LottieAnimation> instantiate_lottie_animation(const LottieDocument& document,
                                                           std::uint32_t timeline_scale = 1);

}  // namespace vexlo::lottie
