// Page address, alpha rule and keyframe tests.
#include <gtest/gtest.h>

#include "package_fixture.h"
#include "vexlo/nle/packages/editor_rules.h"

namespace vexlo::nle {

using vexlo::nle::packages::asset_has_alpha;
using vexlo::nle::packages::has_animated_crop;
using vexlo::nle::packages::parameter_has_keyframes;

namespace {

using json::Value;

// Checks yes-or-no editor rules against small JSON literals, which a helper parses without looking
// at the error case, so each literal has to be valid JSON.
Value parse(const char* text) { return json::parse_value(text).value(); }

TEST(EditorRules, AlphaKeyframesAndCrop) {
  // The hasAlpha flag alone does not decide: an image with it gives false. A video passes with a
  // boolean true or a motion object, but not with a null motion or the string "yes".
  struct AlphaCase {
    const char* asset;
    bool alpha;
  } alpha[] = {
      {R"({"kind":"image","hasAlpha":true})", false}, {R"({"kind":"video","hasAlpha":true})", true},
      {R"({"kind":"video","motion":{}})", true},      {R"({"kind":"video","motion":null})", false},
      {R"({"kind":"video","hasAlpha":"yes"})", false}, {R"(3)", false},
  };
  for (auto& c : alpha) EXPECT_EQ(asset_has_alpha(parse(c.asset)), c.alpha) << c.asset;

  // One numeric value anywhere in the list is enough; numeric strings and nulls do not count.
  EXPECT_FALSE(parameter_has_keyframes(parse(R"({"property":"x","keyframes":[{"value":"1"},{"value":null}]})"), "x"));
  EXPECT_TRUE(parameter_has_keyframes(parse(R"({"property":"x","keyframes":[{"value":null},{"value":2.5}]})"), "x"));
  EXPECT_FALSE(parameter_has_keyframes(parse(R"({"property":"y","keyframes":[{"value":1}]})"), "x"));

  // Even an empty keyframe object counts as animation, unless the effect is disabled.
  EXPECT_TRUE(has_animated_crop(parse(R"({"kind":"transform","keyframes":[{"property":"cropLeft","keyframes":[{}]}]})")));
  EXPECT_FALSE(has_animated_crop(
      parse(R"({"kind":"transform","enabled":false,"keyframes":[{"property":"cropLeft","keyframes":[{}]}]})")));
  EXPECT_FALSE(has_animated_crop(parse(R"({"kind":"transform","keyframes":[{"property":"cropTop","keyframes":[]}]})")));
  EXPECT_FALSE(has_animated_crop(parse(R"({"kind":"transform","keyframes":[{"property":"scale","keyframes":[{}]}]})")));
}

}  // namespace
}  // namespace vexlo::nle
