// The templates that ship with the program: all eight load, and each Lottie
// one draws ink with its defaults at every size it offers, its own texts
// in the language the request names, in its own fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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

// A Lottie template's plan for a request with these params at its first size.
Result<LottieRenderPlan> shipped_plan(const char* id, const json::Value& params) {
  auto loaded = load_motion_template(shipped(), id);
  if (!loaded.ok()) return loaded.error();
  const LottieTemplateSpec spec = *parse_motion_engine(id, loaded->manifest)->lottie;
  const MotionTemplateSize& size = loaded->summary.sizes.front();
  VX_ASSIGN_OR_RETURN(ValidatedMotionRequest request,
                      validate_motion_request(loaded->manifest, params, size.width, size.height, 30, 1,
                                              loaded->summary.default_duration_ms * 1000));
  return build_lottie_render_plan(shipped(), loaded->folder, loaded->manifest, loaded->summary, spec, request);
}

// The RGBA pixels of the plan's middle frame at half its size.
std::vector<std::uint8_t> middle_frame(const LottieRenderPlan& plan) {
  const std::uint32_t w = plan.width / 2, h = plan.height / 2;
  auto canvas = lottie::create_lottie_canvas(w, h);
  EXPECT_TRUE(canvas.ok());
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  EXPECT_TRUE(lottie::render_lottie_frame(*canvas, plan.document,
                                          lottie_frame_for_output_frame(plan.timing, plan.frame_count / 2), rgba)
                  .ok());
  return rgba;
}

// The text with each letter replaced by one no shipped font has (U+4E00),
// so that it draws the font's box for a missing letter in every place.
std::string missing_letters(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ') out += c;
    else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) out += "\xE4\xB8\x80";
  }
  return out;
}

// Each text a template draws by default, in each language: the slot holds
// it and the picture shows its letters, not the boxes of a font without
// them (the same text made of letters no font has draws those boxes).
TEST(ShippedMotionTemplates, DefaultTextsDrawInTheRequestedLanguage) {
  struct Case {
    const char* id;
    const char* param;
    const char* locale;  // nullptr: no locale in the request
    const char* text;
  };
  const Case cases[] = {
      {"title-card", "title", "ru", "Глава первая"},
      {"title-card", "title", "uk", "Розділ перший"},
      {"title-card", "title", "en", "Chapter one"},
      {"title-card", "title", nullptr, "Chapter one"},
      {"lower-third", "name", "ru", "Анна Петрова"},
      {"lower-third", "role", "ru", "Ведущая"},
      {"lower-third", "name", "uk", "Ганна Петренко"},
      {"lower-third", "role", "uk", "Ведуча"},
      {"lower-third", "name", nullptr, "Anna Peterson"},
      {"call-to-action", "label", "ru", "Подписаться"},
      {"call-to-action", "label", "uk", "Підписатися"},
      {"call-to-action", "label", "en", "Subscribe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.param + " " + (c.locale ? c.locale : "-"));
    json::Value params = json::Value::object();
    if (c.locale) params["locale"] = c.locale;
    auto plan = shipped_plan(c.id, params);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    EXPECT_EQ(plan->document.text_overrides.at(c.param), c.text);
    params[c.param] = missing_letters(c.text);
    auto boxes = shipped_plan(c.id, params);
    ASSERT_TRUE(boxes.ok()) << boxes.error().message;
    const std::vector<std::uint8_t> drawn = middle_frame(*plan), boxed = middle_frame(*boxes);
    ASSERT_EQ(drawn.size(), boxed.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < drawn.size(); i += 4)
      differing += !std::equal(drawn.begin() + i, drawn.begin() + i + 4, boxed.begin() + i);
    EXPECT_GT(differing, 300u);
  }
}

}  // namespace
}  // namespace vexlo::nle::motion
