// The compositor's admission still reads some effects from the document's
// value; on every well-formed effect its answers are the document layer's
// rules, which the plan's later steps read from the typed view.
#include <gtest/gtest.h>

#include "vexlo/core/json.h"
#include "vexlo/nle/document/records.h"
#include "vexlo/nle/document/route_rules.h"
#include "vexlo/nle/export/render/effect_model.h"

namespace vexlo::nle::testing {
namespace {

// Each row must parse as JSON and also read as an Effect, so every one spells out id, kind,
// enabled, parameters and keyframes. The rows hold no expected answers, as the test only compares
// the two readings. Several sit next to a near twin: the same role switched off, a role given as
// an array, show as the string "no" instead of false, or a property whose key list is empty beside
// one that has a key.
const char* const kEffects[] = {
    R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"textOverlay","text":"Hi"},"keyframes":[]})",
    R"({"id":"e","kind":"custom","enabled":false,"parameters":{"role":"textOverlay"},"keyframes":[]})",
    R"({"id":"e","kind":"zoom","enabled":true,"parameters":{"role":"textOverlay"},"keyframes":[]})",
    R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"mediaLoop","loopDurationUs":500000},"keyframes":[]})",
    R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"matte","maskAssetId":"m"},"keyframes":[]})",
    R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":["matte"]},"keyframes":[]})",
    R"({"id":"e","kind":"webcam","enabled":true,"parameters":{"show":false},"keyframes":[]})",
    R"({"id":"e","kind":"webcam","enabled":false,"parameters":{"show":false},"keyframes":[]})",
    R"({"id":"e","kind":"webcam","enabled":true,"parameters":{"show":"no"},"keyframes":[]})",
    R"({"id":"e","kind":"background","enabled":true,"parameters":{"role":"sourceFilter"},"keyframes":[]})",
    R"({"id":"e","kind":"custom","enabled":true,"parameters":{"role":"colorAdjust"},"keyframes":[
        {"property":"brightness","keyframes":[{"timeUs":0,"value":0.2,"interpolation":"linear","easing":null}]}]})",
    R"({"id":"e","kind":"transform","enabled":true,"parameters":{},"keyframes":[{"property":"cropTop","keyframes":[]}]})",
    R"({"id":"e","kind":"transform","enabled":true,"parameters":{},"keyframes":[
        {"property":"cropLeft","keyframes":[{"timeUs":0,"value":0.1,"interpolation":"hold","easing":null}]}]})",
};

TEST(RouteRulesAgreement, TheAdmissionsEffectReadingsAreTheDocumentsRules) {
  // All rows share the id "e", so the failure output prints the row's whole text to tell them
  // apart.
  for (const char* text : kEffects) {
    auto value = json::parse_value(text);
    // Both ASSERTs guard a dereference that follows. A row that fails to parse or read ends the
    // test at once, leaving the later rows unchecked.
    ASSERT_TRUE(value.ok()) << text;
    auto typed = read_record<Effect>(*value);
    ASSERT_TRUE(typed.ok()) << text << ": " << typed.error().message;
    using namespace export_render;
    // The enabled flag is added on the typed side because the reading from the value is expected
    // to include it. In the second row enabled is false, so the right side is false whatever the
    // role says, and the left must be false too. The comparisons below set the two functions
    // against each other directly.
    EXPECT_EQ(is_custom_role_effect(*value, "textOverlay"), typed->enabled && is_text_overlay(*typed)) << text;
    EXPECT_EQ(is_media_loop_effect(*value), is_media_loop(*typed)) << text;
    EXPECT_EQ(is_person_matte_effect(*value), is_person_matte(*typed)) << text;
    EXPECT_EQ(is_hidden_webcam_effect(*value), is_hidden_webcam(*typed)) << text;
    EXPECT_EQ(is_filtering_effect(*value), is_filtering(*typed)) << text;
    EXPECT_EQ(effect_is_animated(*value), effect_animates(*typed)) << text;
    // Being active is held to the enabled flag alone: role, kind and keyframes must not change the
    // answer.
    EXPECT_EQ(effect_is_active(*value), typed->enabled) << text;
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
