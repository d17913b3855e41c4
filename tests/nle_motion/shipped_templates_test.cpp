// The templates that ship with the program: all eight load, and each Lottie
// one draws ink with its defaults at every size it offers.
#include <gtest/gtest.h>

#include "motion_fixture.h"
#include "vexlo/lottie/canvas.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/nle/motion/lottie_plan.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

stdfs::path shipped() { return stdfs::path(std::getenv("VEXLO_SOURCE_DIR")) / "resources" / "motion-templates"; }

TEST(ShippedMotionTemplates, AllEightLoadInOrder) {
  ASSERT_TRUE(stdfs::is_directory(shipped() / "_fonts")) << "fonts are laid out by scripts/setup.sh";
  std::vector<std::string> ids;
  for (const MotionTemplateSummary& s : list_motion_templates(shipped())) ids.push_back(s.id + ":" + s.engine);
  EXPECT_EQ(ids, (std::vector<std::string>{"arrow-callout:lottie", "call-to-action:lottie", "countdown:html",
                                           "logo-reveal:html", "lower-third:lottie", "lower-third-photo:html",
                                           "quote-card:html", "title-card:lottie"}));
}

// Pixels with alpha of a frame drawn at a quarter of the template's size.
std::size_t inked_pixels(const lottie::LottieDocument& document, std::uint32_t w, std::uint32_t h, float frame) {
  auto canvas = lottie::create_lottie_canvas(w, h);
  EXPECT_TRUE(canvas.ok());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  auto drawn = lottie::render_lottie_frame(*canvas, document, frame, rgba);
  EXPECT_TRUE(drawn.ok()) << drawn.error().message;
  std::size_t inked = 0;
  for (std::size_t i = 3; i < rgba.size(); i += 4) inked += rgba[i] > 127;
  return inked;
}

TEST(ShippedMotionTemplates, LottieTemplatesDrawWithTheirDefaults) {
  for (const char* id : {"arrow-callout", "call-to-action", "lower-third", "title-card"}) {
    auto loaded = load_motion_template(shipped(), id);
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    const LottieTemplateSpec spec = *parse_motion_engine(id, loaded->manifest)->lottie;
    for (const MotionTemplateSize& size : loaded->summary.sizes) {
      auto request = validate_motion_request(loaded->manifest, json::Value::object(), size.width, size.height, 30, 1,
                                             loaded->summary.default_duration_ms * 1000);
      ASSERT_TRUE(request.ok()) << request.error().message;
      auto plan = build_lottie_render_plan(shipped(), loaded->folder, loaded->manifest, loaded->summary, spec, *request);
      ASSERT_TRUE(plan.ok()) << plan.error().message;
      const float middle = lottie_frame_for_output_frame(plan->timing, plan->frame_count / 2);
      // Bar, badge or button with their text: hundreds of pixels at this size.
      EXPECT_GT(inked_pixels(plan->document, size.width / 4, size.height / 4, middle), 300u) << id << " " << size.label;
    }
  }
}

}  // namespace
}  // namespace vexlo::nle::motion
