#pragma once
// The Dialogue lines of one animation step of a caption cue, on the plain
// path (each line by itself, bottom-centre) or the extended path (the
// step's lines as one block with its own alignment, font and shadows).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "caption_cue_plan.h"
#include "vexlo/core/result.h"
#include "vexlo/nle/subtitles/ass_writer.h"
#include "vexlo/nle/captions/caption_animation_tags.h"
#include "vexlo/nle/captions/caption_style.h"

namespace vexlo::nle::captions::cue_lines {

using vexlo::nle::subtitles::AssWriter;

struct CueDraw {
  const CaptionStyleValues* values = nullptr;
  std::string wrapped;                   // fitted lines joined with LF
  std::optional<std::string> override;  // extended path's text override
  std::optional<std::vector<WordStyle>> wordStyles;
  double fontSize = 48;                  // E, the fitted size
  cue_plan::WordTimes timelineWords;
  std::size_t wordOffset = 0;
  std::string wordAnimation = "none";   // resolved
  bool perWord = false;
  bool variants = false;                 // drawn in text variants
};

// The texts of one sub-event in the variants it needs.
struct VariantTexts {
  std::string main, shadow, plain;
  std::optional<std::string> pop, backgrounds;
};

VariantTexts variant_texts(const CueDraw& cue, const cue_plan::Segment& segment, const cue_plan::SubEvent& sub);

Status write_step(AssWriter& writer, const CueDraw& cue, const cue_plan::SubEvent& sub,
                  const std::optional<VariantTexts>& texts, const CaptionAnimationStep& step);

}  // namespace vexlo::nle::captions::cue_lines
