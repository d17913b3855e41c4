// Effect lookups, parameter readers, background and webcam records, inputs.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/effect_lookups.h"
#include "vexlo/nle/export/plan/export_inputs.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::BackgroundEffect;
using vexlo::nle::export_plan::border_strokes;
using vexlo::nle::export_plan::effect_parameter_number;
using vexlo::nle::export_plan::find_audio_automation_effect;
using vexlo::nle::export_plan::gif_palette_options;
using vexlo::nle::export_plan::gradient_background_source;
using vexlo::nle::export_plan::has_keyframed_crop;
using vexlo::nle::export_plan::has_media_loop_effect;
using vexlo::nle::export_plan::has_text_overlay_effect;
using vexlo::nle::export_plan::keyframe_owner_effect;
using vexlo::nle::export_plan::keyframed_parameter_expression;
using vexlo::nle::export_plan::keyframed_parameter_max;
using vexlo::nle::export_plan::keyframed_parameter_min;
using vexlo::nle::export_plan::parse_hex_colour;
using vexlo::nle::export_plan::parse_hex_colour_alpha;
using vexlo::nle::export_plan::parse_rate_ratio_u32;
using vexlo::nle::export_plan::preset_background_row;
using vexlo::nle::export_plan::preset_gradient_background_source;
using vexlo::nle::export_plan::probe_rate_ratio;
using vexlo::nle::export_plan::read_background_effect;
using vexlo::nle::export_plan::read_webcam_effect;
using vexlo::nle::export_plan::sendcmd_time_expression;
using vexlo::nle::export_plan::subtitle_filter;
using vexlo::nle::export_plan::vp9_alpha_decoder_args;
using vexlo::nle::export_plan::zoompan_pan_expression;

namespace {

// Builds one keyframe track. The clock is advanced before it is stored, so the first key sits at
// 1000 µs, not 0: three values land at 1000, 2000 and 3000. Taking the vector by value lets the
// loop move the values out of it.
json::Value track(const std::string& property, std::vector<json::Value> values) {
  json::Value keys = json::Value::array();
  std::uint64_t t = 0;
  for (json::Value& v : values) keys.push_back({{"timeUs", t += 1000}, {"value", std::move(v)}});
  return {{"property", property}, {"keyframes", std::move(keys)}};
}

TEST(EffectLookups, OwnerZoomAndRoles) {
  json::Value webcam_off = effect("webcam", {{"n", 1}});
  webcam_off["enabled"] = false;
  // The string "false" does not switch an effect off; the boolean does, as with the first webcam
  // above. The transform below is therefore still eligible, and it wins over an enabled webcam
  // listed before it. With no transform in the list, the first enabled webcam is the owner, giving
  // 3.
  json::Value text_enabled = effect("transform", {{"n", 2}});
  text_enabled["enabled"] = "false";
  const json::Value list{effect("webcam", {{"n", 0}}), text_enabled};
  EXPECT_EQ((*keyframe_owner_effect(&list))["parameters"]["n"], 2);
  const json::Value webcams{webcam_off, effect("webcam", {{"n", 3}})};
  EXPECT_EQ((*keyframe_owner_effect(&webcams))["parameters"]["n"], 3);
  // The effect kind is "custom" for both, so the lookups have to go by the "role" parameter.
  const json::Value roles{effect("custom", {{"role", "mediaLoop"}}), effect("custom", {{"role", "textOverlay"}})};
  EXPECT_TRUE(has_media_loop_effect(&roles));
  EXPECT_TRUE(has_text_overlay_effect(&roles));
  EXPECT_EQ(find_audio_automation_effect(&roles), nullptr);
}

TEST(EffectLookups, ParametersAndExtremes) {
  json::Value e = effect("zoom", {{"scale", 1.2}, {"text", "2"}});
  e["keyframes"] = json::Value::array({track("scale", {0.8, "x", 2.5}), track("cropBottom", {0.1}), track("crop", {0.2})});
  // A numeric string is not converted: "2" counts as no number, so the fallback 7 comes back.
  EXPECT_EQ(effect_parameter_number(&e, "text", 7), 7);
  // The key holding "x" is skipped rather than ending the scan, so the extremes come from 0.8 and
  // 2.5, which also bracket the fixed scale of 1.2.
  EXPECT_EQ(keyframed_parameter_max(&e, "scale", 1), 2.5);
  EXPECT_EQ(keyframed_parameter_min(&e, "scale", 1), 0.8);
  EXPECT_EQ(keyframed_parameter_max(nullptr, "scale", 1), 1);
  EXPECT_TRUE(has_keyframed_crop(&e));
  // A track on one side, such as cropBottom above, counts as a keyframed crop; a track named plain
  // "crop" does not.
  json::Value only_crop = effect("transform", json::Value::object());
  only_crop["keyframes"] = json::Value::array({track("crop", {0.2})});
  EXPECT_FALSE(has_keyframed_crop(&only_crop));
  auto fixed = keyframed_parameter_expression(nullptr, "opacity", 0.5, 0);
  ASSERT_TRUE(fixed.ok());
  EXPECT_EQ(*fixed, "0.500000000");
  // Commas gain two backslashes. The time variable becomes T in lt(t,1.5), while the t that is the
  // last argument of st(0,t) stays as it is.
  EXPECT_EQ(sendcmd_time_expression("if(lt(t,1.5),0.2,0.4)"), "if(lt(T\\\\,1.5)\\\\,0.2\\\\,0.4)");
  EXPECT_EQ(sendcmd_time_expression("st(0,t)"), "st(0\\\\,t)");
  // Register 0 holds the centre and register 1 how far the pan may stray from it. At zoom 2 with
  // size 1 that is 1/2*(1-1/2) = 0.25, so the pan is clipped to 0.25..0.75; taking off 0.5/2
  // leaves a left edge of 0..0.5, which keeps the half-width window inside the picture. Here t
  // turns into in_time.
  EXPECT_EQ(zoompan_pan_expression("0.5", "1", "if(lt(t,1),0.2,(t-1))", "iw"),
            "(st(0,0.5);st(1,(1)/2*(1-1/zoom));clip(if(lt(in_time,1),0.2,(in_time-1)),ld(0)-ld(1),ld(0)+ld(1))-ld(0)/zoom)*iw");
}

TEST(BackgroundRecords, ReadingAndClamping) {
  json::Value off = effect("background", {{"enabled", false}, {"color", "#111111"}});
  // The first effect is passed over because its own "enabled" parameter is false. Matching is
  // case-sensitive, so "Gradient" falls back to "sequence"; the style "black" becomes
  // "dark-glass", and the width 100 is capped at 64.
  json::Value clip{{"effects", {off, effect("background", {{"backgroundType", "Gradient"}, {"borderStyle", "black"},
                                                           {"borderWidth", 100}, {"borderEnabled", true}})}}};
  auto b = read_background_effect(clip);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->backgroundType, "sequence");
  EXPECT_EQ(b->borderStyle, "dark-glass");
  EXPECT_EQ(b->borderWidth, 64);
  auto strokes = border_strokes(1, *b);
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].width, 64);
  EXPECT_EQ(strokes[0].opacity, 0.42);
  EXPECT_EQ(strokes[0].red, 44);

  // Colours inside the preset value win over gradientStart. A preset with a single colour is not
  // usable, so the later read returns to #000000.
  json::Value gradient{{"effects", {effect("background", {{"backgroundValue", "gradient:linear:#112233,#445566,#778899"},
                                                          {"gradientStart", "#000000"}})}}};
  auto g = read_background_effect(gradient);
  EXPECT_EQ(g->gradientStart, "#112233");
  EXPECT_EQ(g->gradientEnd, "#445566");
  EXPECT_EQ(g->gradientThird, "#778899");
  gradient["effects"][0]["parameters"]["backgroundValue"] = "gradient:#112233";
  EXPECT_EQ(read_background_effect(gradient)->gradientStart, "#000000");
  // A preset's own angle comes before `gradientAngle`, as the compositor
  // reads it; a slot that is no angle leaves `gradientAngle` in force.
  const struct {
    const char* value;
    // Each row also sets gradientAngle to 30, so 30 here means the slot was rejected. A negative
    // or empty slot is rejected, while 450 is kept without wrapping to 90.
    double angle;
  } angles[] = {
      {"gradient:90:#ff0000,#0000ff", 90},
      {"gradient:22.5:#ff0000,#0000ff", 22.5},
      {"gradient:450:#ff0000,#0000ff", 450},
      {"gradient:linear:#ff0000,#0000ff", 30},
      {"gradient:-90:#ff0000,#0000ff", 30},
      {"gradient::#ff0000,#0000ff", 30},
  };
  for (const auto& a : angles) {
    json::Value preset{{"effects", {effect("background", {{"backgroundValue", a.value}, {"gradientAngle", 30}})}}};
    EXPECT_EQ(read_background_effect(preset)->gradientAngle, a.angle) << a.value;
  }
  EXPECT_EQ(preset_background_row("image:17"), 1u);
  // A suffix that is no number selects row 0 instead of failing.
  EXPECT_EQ(preset_background_row("image:abc"), 0u);

  // A numeric size below the minimum is raised to 5 and still counts as given; an unknown position
  // becomes bottom-right. The string "2" further down is treated as absent, so the default 24
  // applies and sizeGiven is false.
  json::Value cam{{"effects", {effect("webcam", {{"size", 2}, {"position", "middle"}})}}};
  auto w = read_webcam_effect(cam);
  EXPECT_EQ(w->size, 5);
  EXPECT_TRUE(w->sizeGiven);
  EXPECT_EQ(w->position, "bottom-right");
  cam["effects"][0]["parameters"]["size"] = "2";
  EXPECT_EQ(read_webcam_effect(cam)->size, 24);
  EXPECT_FALSE(read_webcam_effect(cam)->sizeGiven);
}

TEST(BackgroundRecords, GradientPointsAndStillSource) {
  BackgroundEffect b;
  b.backgroundType = "gradient";
  // The points fit an angle of 135 degrees on the half sizes 960 and 540: x0 = 960 + 960*0.7071 =
  // 1639 and y0 = 540 - 540*0.7071 = 158, with the end point mirrored through the centre. Trimming
  // to one frame and cloning it for the duration keeps the gradient still.
  EXPECT_EQ(gradient_background_source(b, 1920, 1080, "30/1", 2000000),
            "gradients=s=1920x1080:r=30/1:c0=#d8efe4:c1=#b8c9ff:x0=1639:y0=158:x1=281:y1=922:d=2.000000"
            ":speed=0.000010,trim=end_frame=1,tpad=stop_mode=clone:stop_duration=2.000000[base]");
  b.gradientAngle = 90;
  // The end point stops at 1079, the last row, as rows count from 0.
  EXPECT_NE(gradient_background_source(b, 1920, 1080, "30/1", 1).find(":x0=960:y0=0:x1=960:y1=1079:"), std::string::npos);
  b.backgroundType = "video";
  b.backgroundValue = "video:3";
  // The preset gradient moves: it has no trim or tpad, and a higher speed. Its points run corner
  // to corner, 0,0 to 63,35.
  EXPECT_EQ(preset_gradient_background_source(b, 64, 36, "30/1", 1000000),
            "gradients=s=64x36:r=30/1:c0=#ffd9c8:c1=#ffb7cf:c2=#c8c7ff:n=3:x0=0:y0=0:x1=63:y1=35:d=1.000000"
            ":speed=0.041000[base]");
}

TEST(ExportInputs, RatesColoursAndPalettes) {
  EXPECT_EQ(parse_rate_ratio_u32("+30/1"), std::make_pair(30u, 1u));
  EXPECT_FALSE(parse_rate_ratio_u32("30/0"));
  EXPECT_FALSE(parse_rate_ratio_u32("-30/1"));
  EXPECT_FALSE(parse_rate_ratio_u32("30"));
  // The one-argument probe finds no rate here although the average is usable. The two-argument
  // form takes that empty result and falls back to avg_frame_rate, 30000/1001.
  const json::Value stream{{"r_frame_rate", "0/0"}, {"avg_frame_rate", "30000/1001"}};
  EXPECT_FALSE(probe_rate_ratio(stream));
  EXPECT_NEAR(*probe_rate_ratio(probe_rate_ratio(stream), stream), 29.97002997, 1e-8);
  const json::Value bad = "#12345g", long_text = "#1234567", alpha = "#11223344";
  EXPECT_FALSE(parse_hex_colour(&bad));
  EXPECT_FALSE(parse_hex_colour(&long_text));
  EXPECT_EQ(parse_hex_colour_alpha(&alpha), "#11223344");
  EXPECT_FALSE(gif_palette_options("Quality").ok());
  EXPECT_EQ(gif_palette_options("fast")->dither, "bayer:bayer_scale=3");
  // The codec tag is matched whatever its case, and alpha alone is not enough, as the vp8 asset
  // shows. FFmpeg's built-in VP9 decoder drops the alpha plane, hence libvpx-vp9.
  const json::Value doc{{"assets", {{"a", {{"codec", "vp8"}, {"hasAlpha", true}}}, {"b", {{"codec", "VP09"}, {"hasAlpha", true}}}}}};
  EXPECT_TRUE(vp9_alpha_decoder_args(doc, "a").empty());
  EXPECT_EQ(vp9_alpha_decoder_args(doc, "b"), (std::vector<std::string>{"-c:v", "libvpx-vp9"}));
}

TEST(ExportInputs, SubtitleFilterEscapesTwice) {
  EXPECT_EQ(subtitle_filter("/a/b.ass", std::nullopt), "ass=filename=/a/b.ass");
  // The path is unescaped twice, by the filter graph and then by the filter's options. A comma,
  // bracket or semicolon matters to the graph alone and gets one backslash; a colon gets two, a
  // quote three, and a backslash becomes four.
  EXPECT_EQ(subtitle_filter("/x'y:z,[w];\\v.ass", std::string("/f")),
            "ass=filename=/x\\\\\\'y\\\\:z\\,\\[w\\]\\;\\\\\\\\v.ass:fontsdir=/f");
}

}  // namespace
}  // namespace vexlo::nle::testing
