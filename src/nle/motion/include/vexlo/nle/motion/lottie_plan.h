#pragma once
// Everything a Lottie render needs from a checked request: the document
// with the user's texts and colours in its slots, the timing and placement,
// and the render hash, the SHA-256 of the render recipe. Equal hashes are
// taken as equal output, so the recipe names every input that changes
// pixels.

#include <filesystem>
#include <string>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/lottie/document.h"
#include "vexlo/nle/motion/lottie_template.h"
#include "vexlo/nle/motion/manifest.h"
#include "vexlo/nle/motion/parameters.h"

namespace vexlo::nle::motion {

struct LottieRenderPlan {
  std::string render_hash;
  LottieFrameTiming timing;
  lottie::LottieDocument document;
  float anchor_x = 0.5f, anchor_y = 0.5f;
  std::uint32_t width = 0, height = 0;
  std::uint32_t fps_numerator = 0, fps_denominator = 0, frame_count = 0;
};

// (x, y) of an anchor text such as "bottom-right": its "-" parts left/right
// and top/bottom, 0.5 where it names neither.
std::pair<float, float> motion_anchor_point(std::string_view anchor);

// The recipe text that the render hash is taken of.
std::string lottie_render_recipe(const MotionTemplateSummary& summary, const json::Value& manifest,
                                 std::string_view animation_file, const PreparedLottieAnimation& prepared,
                                 const ValidatedMotionRequest& request);

Result<LottieRenderPlan> build_lottie_render_plan(const std::filesystem::path& templates_root,
                                                  const std::filesystem::path& template_folder,
                                                  const json::Value& manifest, const MotionTemplateSummary& summary,
                                                  const LottieTemplateSpec& spec, const ValidatedMotionRequest& request);

}  // namespace vexlo::nle::motion
