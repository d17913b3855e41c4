// What the exact route admits, check by check and through whole documents.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/effect_model.h"
#include "vexlo/nle/export/render/frame_compositor.h"
#include "vexlo/nle/export/render/route_admission.h"
#include "vexlo/nle/export/render/vulkan_admission.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::CursorPrimitive;
using vexlo::nle::export_render::CompositorExportPlan;
using vexlo::nle::export_render::GradientSpec;
using vexlo::nle::export_render::RgbaColor;
using vexlo::nle::export_render::SegmentBackdrop;
using vexlo::nle::export_render::check_animated_image_overlay;
using vexlo::nle::export_render::check_audio_clip;
using vexlo::nle::export_render::check_drawable_frame_scene;
using vexlo::nle::export_render::check_frame_scene_effects;
using vexlo::nle::export_render::check_gpu_clip_opacity;
using vexlo::nle::export_render::check_segment_backdrops;
using vexlo::nle::export_render::check_source_codec;
using vexlo::nle::export_render::check_static_transform_and_crop;
using vexlo::nle::export_render::check_visual_clip_timing;
using vexlo::nle::export_render::check_vulkan_v1_admission;
using vexlo::nle::export_render::clicks_exceed_ring_limit;
using vexlo::nle::export_render::clip_has_overlay_effect;
using vexlo::nle::export_render::collect_image_overlays;
using vexlo::nle::export_render::effect_is_active;
using vexlo::nle::export_render::find_keyframe_track;
using vexlo::nle::export_render::kCursorTelemetryLimit;
using vexlo::nle::export_render::layer_opacity_is_direct;
using vexlo::nle::export_render::load_cursor_telemetry;
using vexlo::nle::export_render::parse_hex_color;
using vexlo::nle::export_render::parse_scene_color;
using vexlo::nle::export_render::parse_scene_gradient;
using vexlo::nle::export_render::resolve_compositor_export_plan;

namespace {

// Turns a result into one comparable text: the error message, or the marker `<accepted>`. A table
// of cases can then hold a single expected string, and a mismatch shows the message that came out
// instead.
template <class T>
std::string refusal(const Result<T>& r) {
  return r.ok() ? std::string("<accepted>") : r.error().message;
}

std::string refusal(const Status& s) { return s.ok() ? std::string("<accepted>") : s.error().message; }

// The typed view of a document that names only its assets.
Document assets_view(const json::Value& doc) {
  Document view;
  // A failed read is reported by the expectation, and the caller goes on with a view that has no
  // assets. The error is asked for just when there is one.
  auto assets = read_keyed_records<Asset>(doc.at("assets"));
  EXPECT_TRUE(assets.ok()) << (assets.ok() ? "" : assets.error().message);
  if (assets.ok()) view.assets = std::move(assets).value();
  return view;
}

TEST(RouteAdmission, ColoursAndGradients) {
  struct ColourCase {
    std::string text;
    std::optional<RgbaColor> colour;
    std::string error;
  };
  // 0x80 is 128, and a channel is that number over 255, so the middle channel is a little more
  // than one half.
  const float g = 128.0f / 255.0f;
  // There are two separate refusals: #08f has the wrong length and is told the expected form,
  // while #0080FG has the right length and fails at the digit G. Upper and lower case digits give
  // the same colour.
  for (const ColourCase& c : std::vector<ColourCase>{
           {"#0080FF", RgbaColor{0, g, 1, 1}, ""},
           {"#0080ff", RgbaColor{0, g, 1, 1}, ""},
           {"#08f", std::nullopt, "D3D11 v1 sequence background must be #RRGGBB"},
           {"#0080FG", std::nullopt, "invalid background"}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_hex_color(c.text);
    if (c.colour) {
      ASSERT_TRUE(parsed.ok()) << refusal(parsed);
      EXPECT_EQ(*parsed, *c.colour);
    } else {
      EXPECT_EQ(refusal(parsed), c.error);
    }
  }
  // Numbers beyond the range are limited and not refused: 300 becomes 255 and so 1, and an alpha
  // of 2 becomes 1. The alpha is read before the channels, which is why rgba(x,0,0,y) complains of
  // the alpha although its first channel is bad too. The last text is # and six bytes, four digits
  // and a two-byte letter, so a length counted in bytes looks right and the digits have to stop
  // it.
  for (const ColourCase& c : std::vector<ColourCase>{
           {"rgba(255, 0, 0, 0.5)", RgbaColor{1, 0, 0, 0.5f}, ""},
           {"rgba(300,0,0,2)", RgbaColor{1, 0, 0, 1}, ""},
           {"rgba(1,2,3)", std::nullopt, "D3D11 FrameScene color rgba(1,2,3) is unsupported"},
           {"rgba(x,0,0,y)", std::nullopt, "invalid color alpha in rgba(x,0,0,y)"},
           {"rgba(x,0,0,1)", std::nullopt, "invalid color channel in rgba(x,0,0,1)"},
           {"red", std::nullopt, "D3D11 FrameScene color red is unsupported"},
           {"", std::nullopt, "D3D11 FrameScene color  is unsupported"},
           {"#ff00\xc3\xa9", std::nullopt, "invalid background"}}) {
    SCOPED_TRACE(c.text);
    const auto parsed = parse_scene_color(c.text);
    if (c.colour) {
      ASSERT_TRUE(parsed.ok()) << refusal(parsed);
      EXPECT_EQ(*parsed, *c.colour);
    } else {
      EXPECT_EQ(refusal(parsed), c.error);
    }
  }
  // `value` may be a preset of the form gradient:angle:colours; `start`, `end` and `angle` are the
  // separate settings used when it is not. A case expects `error` when it has no `spec`.
  struct GradientCase {
    std::string value, start, end;
    double angle;
    std::optional<GradientSpec> spec;
    std::string error;
  };
  const RgbaColor red{1, 0, 0, 1}, blue{0, 0, 1, 1}, black{0, 0, 0, 1}, white{1, 1, 1, 1};
  const float pi = static_cast<float>(std::numbers::pi);
  // A preset's angle is strict, so -90 is refused, while the separate angle is limited to 0..360
  // degrees: 400 becomes 360 degrees, which is 2 pi, and -10 becomes 0. NaN has no nearest limit
  // and is refused. gradient90 has no colon, so it falls back to the separate settings instead of
  // being called malformed.
  for (const GradientCase& c : std::vector<GradientCase>{
           {"gradient:90:#ff0000,#0000ff", "", "", 0, GradientSpec{red, blue, static_cast<float>(std::numbers::pi / 2)}, ""},
           {"gradient:-90:#ff0000,#0000ff", "", "", 0, std::nullopt, "D3D11 gradient preset angle is invalid"},
           {"gradient:90:#ff0000,#00ff00,#0000ff", "", "", 0, std::nullopt,
            "D3D11 exact gradient currently requires two color stops; multi-stop gradients require Compatible"},
           {"gradient:90:#f00,#00f", "", "", 0, std::nullopt, "D3D11 gradient preset requires exact six-digit hex colors"},
           {"gradient:90", "", "", 0, std::nullopt, "D3D11 gradient preset is malformed"},
           {"gradient90", "#000000", "#ffffff", 400, GradientSpec{black, white, 2 * pi}, ""},
           {"", "#000000", "#ffffff", -10, GradientSpec{black, white, 0}, ""},
           {"", "#000000", "#ffffff", NAN, std::nullopt, "D3D11 gradient angle is invalid"}}) {
    SCOPED_TRACE(c.value);
    const auto parsed = parse_scene_gradient(c.value, c.start, c.end, c.angle);
    if (c.spec) {
      ASSERT_TRUE(parsed.ok()) << refusal(parsed);
      EXPECT_EQ(parsed->start, c.spec->start);
      EXPECT_EQ(parsed->end, c.spec->end);
      // Compared with a small tolerance, as turning degrees into radians in single precision may
      // round differently from the value worked out in the table.
      EXPECT_FLOAT_EQ(parsed->angle, c.spec->angle);
    } else {
      EXPECT_EQ(refusal(parsed), c.error);
    }
  }
}

TEST(RouteAdmission, ClipTimingTransformAndCrop) {
  // `patch` is laid over a clip that is accepted as it stands, so a refusal comes from the members
  // the case changes.
  struct Case {
    json::Value patch;
    std::string expected;
  };
  const std::string accepted = "<accepted>";
  const std::string crop = "D3D11 production route received an invalid static crop";
  const std::string geometry =
      "D3D11 production route supports parity-proven translation/uniform scale only; rotation and anisotropic scale "
      "use the exact fallback";
  // The sequence is 2,000,000 us long: a clip of 1 s that starts at 1 s ends exactly there and
  // fits, but starting one microsecond later it does not. Speed, rotation and the match of scaleX
  // to scaleY have small tolerances, so 2 and 2.000001 count as uniform and 2 and 2.01 do not.
  // Opposite crops must leave enough of the picture: 0.5 and 0.49 leave 0.01 and are refused, 0.5
  // and 0.48 leave 0.02 and pass. A speed given as text is read as absent.
  const std::vector<Case> cases{
      {{{"durationUs", 0}}, "D3D11 v1 primary visual duration is invalid"},
      {{{"durationUs", nullptr}}, "D3D11 v1 primary visual duration is invalid"},
      {{{"timelineStartUs", 1000000}, {"durationUs", 1000000}}, accepted},
      {{{"timelineStartUs", 1000001}, {"durationUs", 1000000}}, "D3D11 v1 primary visual clip exceeds the sequence duration"},
      {{{"speed", 1.0000000001}}, accepted},
      {{{"speed", 1.001}}, "D3D11 v1 does not implement retiming"},
      {{{"speed", "fast"}}, accepted},
      {{{"transitionIn", {{"kind", "fade"}}}}, "D3D11 v1 does not implement transitions"},
      {{{"opacity", 1.2}}, "D3D11 clip opacity is invalid"},
      {{{"transform", {{"scaleX", 2}, {"scaleY", 2.000001}}}}, accepted},
      {{{"transform", {{"scaleX", 2}, {"scaleY", 2.01}}}}, geometry},
      {{{"transform", {{"rotation", 0.000000001}}}}, accepted},
      {{{"transform", {{"rotation", 0.1}}}}, geometry},
      {{{"crop", {{"top", 0.5}, {"bottom", 0.49}}}}, crop},
      {{{"crop", {{"top", 0.5}, {"bottom", 0.48}}}}, accepted},
      {{{"crop", {{"left", 1}}}}, crop},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch.dump());
    json::Value subject = clip("c1", "a1", 0, 1000000, c.patch);
    std::string got = refusal(check_visual_clip_timing(subject, 2000000));
    // The second check runs just when the first accepts; without the condition its verdict would
    // overwrite a timing refusal.
    if (got == accepted) got = refusal(check_static_transform_and_crop(subject));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(RouteAdmission, FrameEffectsOpacityAndCodecs) {
  // Adds one effect to a one-second clip; `patch` changes the clip itself, which the opacity cases
  // use.
  const auto with_effect = [](json::Value e, json::Value patch = json::Value::object()) {
    json::Value c = clip("c1", "a1", 0, 1000000, patch);
    c["effects"].push_back(std::move(e));
    return c;
  };
  const std::string click = "D3D11 exact click route requires the parity-proven default scale, opacity and duration";
  struct Case {
    json::Value clip;
    std::string expected;
  };
  // A click's duration has to be 600 ms within a tiny tolerance, but with clicks off the 700 is
  // ignored. An opacity of 0.9999999995 counts as full, so the shadow is allowed with it; at 0.99
  // it is not. The last case has a shadow of 0 and the sequence's own background, so the picture
  // has nothing around it and an opacity of 0.5 is accepted.
  const std::vector<Case> cases{
      {with_effect(effect("click", {{"clicksEnabled", true}, {"effectDurationMs", 600.0000000001}})), "<accepted>"},
      {with_effect(effect("click", {{"clicksEnabled", true}, {"effectDurationMs", 700}})), click},
      {with_effect(effect("click", {{"clicksEnabled", false}, {"effectDurationMs", 700}})), "<accepted>"},
      {with_effect(effect("webcam", {{"footage", "glass"}})), "D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity"},
      {with_effect(effect("blur", json::Value::object())),
       "D3D11 production route does not enable FrameScene effect blur before CPU/GPU parity"},
      {with_effect(effect("background", {{"backgroundType", "image"}})), "D3D11 FrameScene background image is not implemented"},
      {with_effect(effect("background", {{"backgroundType", "gradient"}, {"backgroundBlur", 9}})),
       "D3D11 FrameScene background blur is not implemented"},
      {with_effect(effect("background", {{"borderEnabled", true}, {"borderStyle", "neon"}})),
       "D3D11 FrameScene housing neon is not implemented"},
      {with_effect(effect("background", {{"shadow", 40}}), {{"opacity", 0.9999999995}}), "<accepted>"},
      {with_effect(effect("background", {{"shadow", 40}}), {{"opacity", 0.99}}),
       "D3D11 opacity on a shadowed, housed, backdrop or webcam card requires Compatible"},
      {with_effect(effect("background", {{"shadow", 0}, {"backgroundType", "sequence"}}), {{"opacity", 0.5}}), "<accepted>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.clip["effects"].dump());
    std::string got = refusal(check_frame_scene_effects(c.clip, false, false));
    // Opacity is checked after the effects, so a clip with an unsupported effect is refused for
    // the effect.
    if (got == "<accepted>") got = refusal(check_gpu_clip_opacity(c.clip));
    EXPECT_EQ(got, c.expected);
  }
  const json::Value video{{"kind", "video"}};
  EXPECT_EQ(refusal(check_source_codec(video, "hevc")), "D3D11 decodes H.264, ProRes and VP9 video only, found hevc");
  EXPECT_EQ(refusal(check_source_codec(video, "")), "D3D11 decodes H.264, ProRes and VP9 video only, found ");
  // rfind with position 0 asks whether the message begins with the word, so the rest of its
  // wording is left open. The codec is an admitted one, which leaves the alpha flag as the cause.
  EXPECT_EQ(refusal(check_source_codec(json::Value{{"kind", "video"}, {"hasAlpha", true}}, "h264")).rfind("transparent", 0), 0u);
  // A numerator of 0 is no rate, and 4294967296 is 2^32, one more than 32 bits can hold; cut down
  // to 32 bits it would turn into 0. Both are treated like a rate that was not probed.
  for (std::uint64_t numerator : {0ull, 4294967296ull}) {
    const json::Value vp9{{"kind", "video"}, {"frameRate", {{"numerator", numerator}, {"denominator", 1}}}};
    EXPECT_EQ(refusal(check_source_codec(vp9, "vp9")), "D3D11 vp9 decode requires a probed frame rate");
  }
  // 30000/1001 is a usable rate, and for VP9 the check hands it back as its result.
  const json::Value vp9{{"kind", "video"}, {"frameRate", {{"numerator", 30000}, {"denominator", 1001}}}};
  const auto admitted = check_source_codec(vp9, "vp9");
  ASSERT_TRUE(admitted.ok());
  EXPECT_EQ((*admitted)->numerator, 30000u);
}

TEST(RouteAdmission, AudioClips) {
  // The clip lasts 1 s in a sequence of 2 s, so moving its start to 1.5 s makes it end at 2.5 s,
  // past the end. A gain of -6 dB is accepted, while a pan other than 0 is not.
  const auto audio = [](json::Value patch) { return clip("s1", "au", 0, 1000000, std::move(patch)); };
  EXPECT_EQ(refusal(check_audio_clip(audio({{"audio", {{"pan", 0.5}}}}), 2000000)), "D3D11 audio must be unmodified");
  EXPECT_EQ(refusal(check_audio_clip(audio({{"audio", {{"pan", 0}, {"gainDb", -6}}}}), 2000000)), "<accepted>");
  EXPECT_EQ(refusal(check_audio_clip(audio({{"speed", 2}}), 2000000)), "D3D11 audio retiming is not implemented");
  EXPECT_EQ(refusal(check_audio_clip(audio({{"timelineStartUs", 1500000}}), 2000000)),
            "D3D11 audio clip exceeds the sequence duration");
  json::Value linked = audio(json::Value::object());
  // This `custom` effect is let through on an audio clip because its parameters are these three. A
  // fourth one turns it into an ordinary effect, which is refused.
  linked["effects"].push_back(
      effect("custom", {{"role", "reelsAppearanceSound"}, {"imageClipId", "i1"}, {"ownsGroup", true}}));
  EXPECT_EQ(refusal(check_audio_clip(linked, 2000000)), "<accepted>");
  linked["effects"][0]["parameters"]["extra"] = 1;
  EXPECT_EQ(refusal(check_audio_clip(linked, 2000000)), "D3D11 audio effects and transitions are not implemented");
}

TEST(RouteAdmission, ClickRings) {
  // Spreads the clicks evenly so that the first is at 0 and the last exactly at `span`. It divides
  // by count - 1, so it needs at least two clicks.
  const auto clicks = [](std::size_t count, double span, const std::string& button) {
    std::vector<TelemetryClick> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({span * double(i) / double(count - 1), 0, 0, button});
    return out;
  };
  // 33 clicks within 600 ms are one more than the 32 rings allowed. Spread over 601 ms, the first
  // and the last no longer fall into one span of 600 ms, so at most 32 are seen together. With 32
  // clicks in all the limit cannot be passed, however close they are.
  EXPECT_TRUE(clicks_exceed_ring_limit(clicks(33, 600, "left")));
  EXPECT_FALSE(clicks_exceed_ring_limit(clicks(33, 601, "left")));
  EXPECT_FALSE(clicks_exceed_ring_limit(clicks(32, 10, "left")));

  // Through the telemetry file: only left clicks (in any case) count.
  const auto telemetry_with = [](std::size_t count, const std::string& button) {
    json::Value t{{"cursorSamples", json::Value::array()}, {"clicks", json::Value::array()},
                  {"captureSegments", json::Value::array()}};
    // 33 clicks 10 ms apart cover 320 ms, so they all fall into one span of 600 ms and the button
    // decides the outcome.
    for (std::size_t i = 0; i < count; ++i) t["clicks"].push_back({{"timeMs", i * 10}, {"x", 0}, {"y", 0}, {"button", button}});
    // The button is part of the file name, so the two cases do not overwrite each other's
    // telemetry.
    const stdfs::path path = scratch() / ("telemetry-" + button + ".json");
    write_export_text(path, json::to_compact(t));
    return path.string();
  };
  CursorPrimitive cursor;
  cursor.telemetryAssetId = "t1";
  cursor.clicksEnabled = true;
  cursor.clickStyle = "ring";
  cursor.cursorStyle = "vexlo";
  for (const auto& [button, expected] : std::vector<std::pair<std::string, std::string>>{
           {"LEFT", "D3D11 supports at most 32 simultaneous click rings"}, {"right", "<accepted>"}}) {
    json::Value doc{{"assets", {{"t1", {{"kind", "telemetry"}, {"location", {{"path", telemetry_with(33, button)}}}}}}}};
    EXPECT_EQ(refusal(load_cursor_telemetry(assets_view(doc), cursor)), expected) << button;
  }
}

// Settings the built-in rasters cannot draw are refused before the asset or
// its file is looked at (the document here names none).
TEST(RouteAdmission, CursorSettingsNeedTheRasterContract) {
  struct Case {
    const char* style;
    double scale, blur;
    bool shown, clicks;
    const char* expected;
  };
  // Style, scale and blur are each set beyond what can be drawn. The second case hides the cursor
  // but leaves clicks on, and its scale is still refused. A blur of 0.5 passes: that case is
  // refused for the missing asset, which shows that the settings were accepted first.
  const Case cases[] = {
      {"fancy", 1, 0, true, false, "D3D11 cursor configuration has no exact native raster contract"},
      {"vexlo", 12, 0, false, true, "D3D11 cursor configuration has no exact native raster contract"},
      {"sleek", 1, 0.6, true, false, "D3D11 cursor configuration has no exact native raster contract"},
      {"sleek", 1, 0.5, true, false, "D3D11 cursor telemetry asset is missing"},
      {"fancy", 1, 0, false, false, "<accepted>"},  // nothing drawn: nothing checked
  };
  const json::Value doc{{"assets", json::Value::object()}};
  for (const Case& c : cases) {
    CursorPrimitive cursor;
    cursor.telemetryAssetId = "t1";
    cursor.cursorStyle = c.style;
    cursor.cursorScale = c.scale;
    cursor.motionBlur = c.blur;
    cursor.showCursor = c.shown;
    cursor.clicksEnabled = c.clicks;
    cursor.clickStyle = "ring";
    EXPECT_EQ(refusal(load_cursor_telemetry(assets_view(doc), cursor)), c.expected) << c.style << " " << c.scale;
  }
}

// A finished plan's frame scene, checked as the compositor will draw it.
TEST(RouteAdmission, TheFrameSceneMustMatchItsPlan) {
  auto built = resolve_compositor_export_plan(single_clip_doc(media_clip(), 1000000).doc, "s1");
  ASSERT_TRUE(built.ok()) << built.error().message;
  struct Case {
    const char* name;
    std::function<void(CompositorExportPlan&)> change;
    const char* expected;
  };
  // Each change makes the plan disagree with its own scene. With c9 as the primary, the layer of
  // c1 belongs to no clip the plan knows; with c1 excluded, the primary has no layer at all.
  const Case cases[] = {
      {"as built", [](CompositorExportPlan&) {}, "<accepted>"},
      {"another canvas", [](CompositorExportPlan& p) { p.canvasWidth += 2; }, "D3D11 FrameScene output raster changed"},
      {"another primary", [](CompositorExportPlan& p) { p.primaryClipId = "c9"; },
       "D3D11 FrameScene contains an unowned visual layer"},
      {"primary left out", [](CompositorExportPlan& p) { p.excludedClipIds = {"c1"}; },
       "D3D11 FrameScene primary visual layer disappeared"},
  };
  for (const Case& c : cases) {
    // Each case alters its own copy, so a change does not carry over into the next one.
    CompositorExportPlan plan = *built;
    c.change(plan);
    EXPECT_EQ(refusal(check_drawable_frame_scene(plan, 500000)), c.expected) << c.name;
  }
}

// The primary may be a plain webcam card, its shadow cast by the webcam,
// on a video or overlay track; a time at the sequence's end reads its last
// microsecond.
TEST(RouteAdmission, ThePrimaryMayBeAPlainWebcamCard) {
  struct Case {
    const char* name;
    const char* track_kind;
    json::Value effects;
    std::uint64_t at;
    const char* expected;
  };
  // The sequence lasts 1,000,000 us, so its last microsecond is 999,999. Asking for 1,000,000 or
  // even 5,000,000 must still find the clip; read literally, either time would give a scene
  // without its primary layer.
  const Case cases[] = {
      {"a plain card", "video", json::Value::array(), 500000, "<accepted>"},
      {"at the sequence's end", "video", json::Value::array(), 1000000, "<accepted>"},
      {"past the end", "video", json::Value::array(), 5000000, "<accepted>"},
      {"on an overlay track", "overlay", json::Value::array(), 500000, "<accepted>"},
      {"a plain webcam", "video", json::Value::array({effect("webcam", {{"footage", "none"}, {"shadow", 0}})}), 500000,
       "<accepted>"},
      {"a plain webcam with its shadow", "video",
       json::Value::array({effect("webcam", {{"footage", "none"}, {"shadow", 40}})}), 500000, "<accepted>"},
  };
  for (const Case& c : cases) {
    ExportDoc d;
    // Picture and canvas are both 64x36 and the clip fills the whole sequence, so track kind,
    // effects and time are what differs between the cases.
    d.sequence({"v1"}, 1000000, 64, 36);
    d.asset("a1", "video", media_clip(), {{"width", 64}, {"height", 36}, {"codec", "h264"}});
    d.track("v1", c.track_kind, {clip("c1", "a1", 0, 1000000, {{"effects", c.effects}})});
    auto built = resolve_compositor_export_plan(d.doc, "s1");
    ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().message;
    EXPECT_EQ(refusal(check_drawable_frame_scene(*built, c.at)), c.expected) << c.name;
  }
}

// The telemetry asset is checked as written, before its file is read: a
// member of another type counts as absent.
TEST(RouteAdmission, CursorTelemetryAssetIsCheckedBeforeItsFile) {
  // The style passes the settings check, so the refusals come from the asset record. Kind is
  // looked at before location, and a case that got as far as opening /nowhere would end with a
  // different message.
  CursorPrimitive cursor;
  cursor.telemetryAssetId = "t1";
  cursor.showCursor = true;
  cursor.cursorStyle = "vexlo";
  const struct {
    const char* name;
    json::Value asset;
    std::string expected;
  } cases[] = {
      {"no kind", {{"location", {{"path", "/nowhere"}}}}, "D3D11 cursor telemetry asset has the wrong kind"},
      {"kind not text", {{"kind", 5}, {"location", {{"path", "/nowhere"}}}},
       "D3D11 cursor telemetry asset has the wrong kind"},
      {"a video", {{"kind", "video"}, {"location", {{"path", "/nowhere"}}}},
       "D3D11 cursor telemetry asset has the wrong kind"},
      {"no location", {{"kind", "telemetry"}}, "D3D11 cursor telemetry asset has no path"},
      {"location not a map", {{"kind", "telemetry"}, {"location", "/nowhere"}},
       "D3D11 cursor telemetry asset has no path"},
      {"path not text", {{"kind", "telemetry"}, {"location", {{"path", 7}}}},
       "D3D11 cursor telemetry asset has no path"},
  };
  for (const auto& c : cases) {
    const json::Value doc{{"assets", {{"t1", c.asset}}}};
    EXPECT_EQ(refusal(load_cursor_telemetry(assets_view(doc), cursor)), c.expected) << c.name;
  }
}

// The plan says whether the primary's zoom is on and whether its crop is
// keyed, so the compositor reads them frame by frame.
TEST(RouteAdmission, ThePlanKnowsWhetherZoomAndCropMove) {
  // Adds a lane for `property` with `count` keys half a second apart and values of 0, 0.1 and so
  // on. A count of 0 gives a lane that exists but has no keys.
  const auto keyed = [](json::Value e, const char* property, std::size_t count) {
    json::Value frames = json::Value::array();
    for (std::size_t i = 0; i < count; ++i)
      frames.push_back({{"id", "k" + std::to_string(i)}, {"timeUs", i * 500000}, {"value", 0.1 * double(i)},
                        {"interpolation", "linear"}, {"easing", nullptr}});
    e["keyframes"].push_back({{"property", property}, {"keyframes", frames}});
    return e;
  };
  // This effect and the next are switched off after they are built, so they carry everything that
  // would count if they were on.
  json::Value off_zoom = effect("zoom", {{"scale", 1.5}});
  off_zoom["enabled"] = false;
  json::Value off_transform = keyed(effect("transform", json::Value::object()), "cropTop", 2);
  off_transform["enabled"] = false;
  // `zoom` and `keyed_crop` are the flags the plan should report. A crop counts as moving when a
  // crop lane of an enabled effect has keys, so the cropTop lane without keys and the keyed
  // positionX lane both leave it false.
  const struct {
    const char* name;
    json::Value effects;
    bool zoom, keyed_crop;
  } cases[] = {
      {"no effects", json::Value::array(), false, false},
      {"a zoom", json::Value::array({effect("zoom", {{"scale", 1.5}})}), true, false},
      {"a zoom that is off", json::Value::array({off_zoom}), false, false},
      {"a keyed crop", json::Value::array({keyed(effect("transform", json::Value::object()), "cropLeft", 2)}), false,
       true},
      {"a crop lane without keys", json::Value::array({keyed(effect("transform", json::Value::object()), "cropTop", 0)}),
       false, false},
      {"a keyed position", json::Value::array({keyed(effect("transform", json::Value::object()), "positionX", 2)}),
       false, false},
      {"a keyed crop that is off", json::Value::array({off_transform}), false, false},
  };
  for (const auto& c : cases) {
    ExportDoc d = single_clip_doc(media_clip(), 1000000);
    // Replaces the clip's whole effect list, so the plan's flags depend on the case's effects
    // alone.
    d.doc["tracks"]["v1"]["clips"][0]["effects"] = c.effects;
    auto built = resolve_compositor_export_plan(d.doc, "s1");
    ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().message;
    EXPECT_EQ(built->primaryHasZoom, c.zoom) << c.name;
    EXPECT_EQ(built->primaryHasAnimatedCrop, c.keyed_crop) << c.name;
    // The canvas keeps its size in these cases: zoom and crop act on the primary picture and not
    // on the output.
    EXPECT_EQ(built->canvasWidth, 64u) << c.name;
    EXPECT_EQ(built->canvasHeight, 36u) << c.name;
  }
}

TEST(RouteAdmission, CursorTelemetrySizeIsCheckedOnTheOpenFile) {
  const stdfs::path path = scratch() / "telemetry-huge.json";
  // resize_file works on a file that exists, so an empty one is made and closed first. Growing it
  // afterwards fills it with zeros without the test writing them.
  std::ofstream(path).close();
  stdfs::resize_file(path, kCursorTelemetryLimit + 1);
  json::Value doc{{"assets", {{"t1", {{"kind", "telemetry"}, {"location", {{"path", path.string()}}}}}}}};
  CursorPrimitive cursor;
  cursor.telemetryAssetId = "t1";
  cursor.showCursor = true;
  cursor.cursorStyle = "vexlo";
  // At one byte over the limit the message speaks of the size and not of the JSON, so the size is
  // judged before the content is parsed.
  EXPECT_EQ(refusal(load_cursor_telemetry(assets_view(doc), cursor)), "D3D11 cursor telemetry exceeds the 128 MiB safety limit");
  stdfs::resize_file(path, kCursorTelemetryLimit);
  // Exactly the limit is read (and then fails as JSON, being all zeros).
  EXPECT_EQ(refusal(load_cursor_telemetry(assets_view(doc), cursor)).rfind("parse D3D11 cursor telemetry: ", 0), 0u);
  // Removed at once, because the file has the full size of the limit.
  stdfs::remove(path);
}

TEST(RouteAdmission, ImageOverlayBudgetAndOrder) {
  // Lays `count` image clips of `step` us end to end, each with an asset of its own;
  // `second_start` places clip 1 separately so that a case can make it overlap. The picture file
  // does not exist, so the sizes have to come from the asset records.
  const auto build = [](std::size_t count, std::uint64_t width, std::uint64_t height, std::uint64_t step,
                        std::uint64_t second_start) {
    ExportDoc d;
    d.sequence({"o1"}, 1000000000);
    std::vector<json::Value> clips;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string id = "i" + std::to_string(i);
      d.asset(id, "image", "/nonexistent.png", {{"width", width}, {"height", height}});
      clips.push_back(clip(id, id, i == 1 ? second_start : i * step, step));
    }
    d.track("o1", "overlay", clips);
    return d;
  };
  // Passes pointers into the document's own clip list, so the document must stay alive and its
  // clips unchanged during the call.
  const auto collect = [](ExportDoc& d) {
    std::vector<const json::Value*> visual;
    for (const json::Value& c : d.doc["tracks"]["o1"]["clips"]) visual.push_back(&c);
    return collect_image_overlays(d.doc, d.seq(), visual, {}, 1000000000);
  };
  const std::string budget = "D3D11 image overlay texture budget exceeded";
  // 64 overlays of 100 pixels each are admitted and 65 are not, so the number of pictures has a
  // limit of its own, apart from their total size.
  ExportDoc sixty_four = build(64, 10, 10, 1000000, 1000000);
  EXPECT_EQ(collect(sixty_four).value().size(), 64u);
  ExportDoc sixty_five = build(65, 10, 10, 1000000, 1000000);
  EXPECT_EQ(refusal(collect(sixty_five)), budget);
  // Two pictures of 8000x4000 make 64,000,000 pixels, which still fits. With one of them 8001 wide
  // the sum is 64,004,000 and goes over.
  ExportDoc exact = build(2, 8000, 4000, 1000000, 1000000);
  EXPECT_TRUE(collect(exact).ok());
  ExportDoc over = build(2, 8000, 4000, 1000000, 1000000);
  over.doc["assets"]["i1"]["width"] = 8001;  // one row of 4,000 more
  EXPECT_EQ(refusal(collect(over)), budget);
  // The first clip ends at 1,000,000 and the second begins at 999,999, so one shared microsecond
  // is enough for a refusal. In the cases above the clips merely touch and are accepted.
  ExportDoc overlapping = build(2, 10, 10, 1000000, 999999);
  EXPECT_EQ(refusal(collect(overlapping)), "D3D11 overlapping image overlays require Compatible");
}

TEST(RouteAdmission, WholeDocuments) {
  const std::string media = media_clip();
  const auto plan_text = [](const json::Value& doc) { return refusal(resolve_compositor_export_plan(doc, "s1")); };

  // The variations below start from copies of this accepted document, so a refusal is due to what
  // the copy changes.
  ExportDoc simple = single_clip_doc(media, 2000000);
  auto plan = resolve_compositor_export_plan(simple.doc, "s1");
  ASSERT_TRUE(plan.ok()) << refusal(plan);
  EXPECT_EQ(plan->canvasWidth, 64u);
  EXPECT_EQ(plan->primaryClipId, "c1");
  EXPECT_EQ(plan->backgroundColor, (RgbaColor{0x20 / 255.0f, 0x30 / 255.0f, 0x40 / 255.0f, 1}));

  ExportDoc missing = simple;
  EXPECT_EQ(refusal(resolve_compositor_export_plan(missing.doc, "nope")), "D3D11 v1 sequence is missing");

  ExportDoc blended = simple;
  blended.doc["tracks"]["v1"]["clips"][0]["blendMode"] = "overlay";
  EXPECT_EQ(plan_text(blended.doc), "D3D11 does not implement blend mode overlay");

  ExportDoc wide = simple;
  // 4294967296 is 2^32 and does not fit in 32 bits; the width must be refused and not wrapped
  // round to 0.
  wide.seq()["width"] = 4294967296ull;
  EXPECT_EQ(plan_text(wide.doc), "D3D11 v1 sequence width is invalid");

  // An invisible clip plans as if it were absent.
  ExportDoc invisible = simple;
  // The asset `nothing` is not in the document, so the acceptance shows that a clip with opacity 0
  // is dropped before its asset is needed.
  invisible.track("o1", "overlay", {clip("x1", "nothing", 0, 1000000, {{"opacity", 0}})});
  invisible.seq()["trackIds"] = {"o1", "v1"};
  EXPECT_EQ(plan_text(invisible.doc), "<accepted>");
  // With a transition the clip no longer passes as absent, although its opacity is still 0: it is
  // treated as a layer and refused.
  invisible.doc["tracks"]["o1"]["clips"][0]["transitionIn"] = {{"kind", "fade"}};
  EXPECT_EQ(plan_text(invisible.doc), "D3D11 v1 contains an unsupported visual layer");

  // Audio: a panned clip is refused; two audio clips become two inputs.
  ExportDoc with_audio = simple;
  with_audio.asset("au", "audio", media);
  // The two clips share a track and an asset and follow each other in time, yet each becomes an
  // input of its own.
  with_audio.track("a1", "audio", {clip("s1", "au", 0, 1000000), clip("s2", "au", 1000000, 1000000)});
  with_audio.seq()["trackIds"] = {"v1", "a1"};
  auto audio_plan = resolve_compositor_export_plan(with_audio.doc, "s1");
  ASSERT_TRUE(audio_plan.ok()) << refusal(audio_plan);
  EXPECT_EQ(audio_plan->audioInputs.size(), 2u);
  // One panned clip is enough to refuse the whole document, even when the clip before it is
  // unmodified.
  with_audio.doc["tracks"]["a1"]["clips"][1]["audio"]["pan"] = 0.5;
  EXPECT_EQ(plan_text(with_audio.doc), "D3D11 audio must be unmodified");
}

// A caption track is drawn only from the pictures the editor page paints:
// without them the document goes to Compatible, with them (even none) it
// plans, and a list that is no list is refused as such.
TEST(RouteAdmission, ACaptionTrackNeedsThePagesPictures) {
  const auto plan_text = [](const json::Value& doc) { return refusal(resolve_compositor_export_plan(doc, "s1")); };
  ExportDoc captioned = single_clip_doc(media_clip(), 2000000);
  // The caption file does not exist, and the acceptance below shows that planning does not need it
  // once the pictures are given.
  captioned.asset("cap", "caption", "/nowhere/captions.json");
  captioned.track("c1", "caption", {clip("k1", "cap", 0, 1000000)});
  captioned.seq()["trackIds"] = {"v1", "c1"};
  EXPECT_EQ(plan_text(captioned.doc), "D3D11 v1 track kind caption is not implemented");
  captioned.doc["_captionRasters"] = json::Value::array();
  EXPECT_EQ(plan_text(captioned.doc), "<accepted>");
  // null is not the same as leaving the member out: the member is there, so the refusal is about
  // its form and no longer about the kind of track.
  captioned.doc["_captionRasters"] = nullptr;
  EXPECT_EQ(plan_text(captioned.doc).rfind("Invalid Vaderaziz caption textures: ", 0), 0u) << plan_text(captioned.doc);
}

// A document without the asset's codec is admitted by what the file holds.
TEST(RouteAdmission, AMissingCodecIsReadFromTheFile) {
  const std::string h264 = media_clip();
  const stdfs::path mpeg4 = scratch() / "clip-mpeg4.mp4";
  // The file stays in the scratch directory, so it is made just when it is not there yet.
  if (!stdfs::exists(mpeg4)) {
    // Without this file the mpeg4 case would turn into a second missing-file case, so a failed
    // FFmpeg run ends the test here.
    ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i testsrc=s=64x36:r=30:d=2 -c:v mpeg4 '" + mpeg4.string() + "'"), 0);
  }
  struct Case {
    std::string path;
    json::Value codec;  // null: the member is left out
    std::string result;
  };
  // A codec named in the asset wins over the file: hevc is refused although the file holds H.264.
  // With the member left out the file is probed, and one that cannot be opened is refused as an
  // unsupported codec with no name, not with a file error.
  const Case cases[] = {
      {h264, json::Value(), "<accepted>"},
      {h264, "", "<accepted>"},
      {mpeg4.string(), json::Value(), "D3D11 decodes H.264, ProRes and VP9 video only, found mpeg4"},
      {h264, "hevc", "D3D11 decodes H.264, ProRes and VP9 video only, found hevc"},
      {"/nonexistent/gone.mp4", json::Value(), "D3D11 decodes H.264, ProRes and VP9 video only, found "},
  };
  for (const Case& c : cases) {
    ExportDoc d = single_clip_doc(h264, 2000000);
    d.doc["assets"]["a1"]["location"]["path"] = c.path;
    // The member is erased and not set to null, so that the case tests a document that does not
    // mention the codec.
    if (c.codec.is_null()) {
      d.doc["assets"]["a1"].erase("codec");
    } else {
      d.doc["assets"]["a1"]["codec"] = c.codec;
    }
    EXPECT_EQ(refusal(resolve_compositor_export_plan(d.doc, "s1")), c.result) << c.path << " " << c.codec;
  }
}

TEST(RouteAdmission, SegmentedPlans) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1"}, 4000000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  // The later clip comes first in the array; segments follow time.
  d.track("v1", "video", {clip("late", "a1", 2000000, 2000000), clip("early", "a1", 0, 2000000)});
  auto plan = resolve_compositor_export_plan(d.doc, "s1");
  ASSERT_TRUE(plan.ok()) << refusal(plan);
  ASSERT_EQ(plan->segments.size(), 2u);
  EXPECT_EQ(plan->segments[0].primaryClipId, "early");
  EXPECT_EQ(plan->segments[1].primaryClipId, "late");
  // The plan's own primary is that of its earliest segment, not the first clip of the array.
  EXPECT_EQ(plan->primaryClipId, "early");

  ExportDoc duplicate = d;
  // Clip 0 is the one called late, so renaming it gives both clips the same id. Segments name
  // their primary by id, which would no longer tell the two apart.
  duplicate.doc["tracks"]["v1"]["clips"][0]["id"] = "early";
  EXPECT_EQ(refusal(resolve_compositor_export_plan(duplicate.doc, "s1")),
            "D3D11 sequence has missing or duplicate primary clip ids");

  ExportDoc offline = d;
  // The refusal starts with the id of the clip concerned, so in a sequence of many clips the one
  // whose file is gone can be found.
  offline.asset("gone", "video", "/nonexistent/gone.mp4", {{"codec", "h264"}});
  offline.doc["tracks"]["v1"]["clips"][0]["assetId"] = "gone";
  EXPECT_EQ(refusal(resolve_compositor_export_plan(offline.doc, "s1")), "D3D11 clip late: D3D11 v1 visual asset is offline");

  // A gradient backdrop on one segment only differs from the other's: the
  // segments' backdrops are compared by the rule below; on both it is drawn.
  ExportDoc gradients = d;
  // The same effect value is added first to one clip and then to the other, so in the second check
  // the two backdrops are equal.
  const json::Value gradient =
      effect("background", {{"backgroundType", "gradient"}, {"backgroundValue", "gradient:90:#ff0000,#0000ff"}});
  gradients.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(gradient);
  EXPECT_EQ(refusal(resolve_compositor_export_plan(gradients.doc, "s1")),
            "D3D11 edited gradients must share one sequence background; differing clip backdrops require Compatible "
            "for preview parity");
  gradients.doc["tracks"]["v1"]["clips"][1]["effects"].push_back(gradient);
  EXPECT_EQ(refusal(resolve_compositor_export_plan(gradients.doc, "s1")), "<accepted>");
}

TEST(RouteAdmission, SegmentBackdropsMustAgree) {
  // There is one entry per segment, and an empty optional stands for a segment without a gradient.
  // A gradient beside an empty entry differs, and so does the same gradient with a blur of 2
  // instead of 0; two empty entries agree.
  const SegmentBackdrop red_blue{GradientSpec{{1, 0, 0, 1}, {0, 0, 1, 1}, 1.5f}, 0};
  SegmentBackdrop blurred = red_blue;
  blurred.blur = 2;
  const std::string differ =
      "D3D11 edited gradients must share one sequence background; differing clip backdrops require Compatible for "
      "preview parity";
  using Entries = std::vector<std::optional<SegmentBackdrop>>;
  EXPECT_EQ(refusal(check_segment_backdrops(Entries{std::nullopt, std::nullopt})), "<accepted>");
  EXPECT_EQ(refusal(check_segment_backdrops(Entries{red_blue, red_blue})), "<accepted>");
  EXPECT_EQ(refusal(check_segment_backdrops(Entries{red_blue, std::nullopt})), differ);
  EXPECT_EQ(refusal(check_segment_backdrops(Entries{red_blue, blurred})), differ);
}

TEST(RouteAdmission, EffectParameterModel) {
  // An effect is on unless `enabled` is the boolean false; text and null leave it on.
  EXPECT_TRUE(effect_is_active(json::Value{{"enabled", "no"}}));
  EXPECT_TRUE(effect_is_active(json::Value{{"enabled", nullptr}}));
  EXPECT_FALSE(effect_is_active(json::Value{{"enabled", false}}));
  // Puts one effect on an image clip and returns the overlay check's verdict as text.
  const auto overlay = [](json::Value effect_value) {
    json::Value c = clip("i1", "img", 0, 1000000);
    c["effects"].push_back(std::move(effect_value));
    return refusal(check_animated_image_overlay(c));
  };
  // Gives each named property a lane with a single key at time 0, which is enough for the lane to
  // count as animated.
  const auto animated = [](std::string kind, json::Value params, std::vector<std::string> properties) {
    json::Value e = effect(kind, std::move(params));
    for (const std::string& p : properties)
      e["keyframes"].push_back({{"property", p}, {"keyframes", {{{"id", "k"}, {"timeUs", 0}, {"value", 1}}}}});
    return e;
  };
  const std::string anisotropic =
      "D3D11 animated image overlays support uniform scale only; anisotropic scale uses Compatible";
  // Scales 0.0000015 apart count as uniform, and 0.00001 apart do not. A scaleY that is left out
  // does not follow scaleX, so a scaleX of 2 alone is anisotropic.
  EXPECT_EQ(overlay(animated("transform", {{"scaleX", 2}, {"scaleY", 2.0000015}}, {"positionX"})), "<accepted>");
  EXPECT_EQ(overlay(animated("transform", {{"scaleX", 2}, {"scaleY", 2.00001}}, {"positionX"})), anisotropic);
  EXPECT_EQ(overlay(animated("transform", {{"scaleX", 2}}, {"positionX"})), anisotropic);
  // positionX may be animated, as the first case shows, while a crop lane is refused by its name.
  EXPECT_EQ(overlay(animated("transform", json::Value::object(), {"cropLeft"})),
            "D3D11 animated image overlays require Compatible for animated cropLeft");
  json::Value numbered = animated("transform", json::Value::object(), {"positionX"});
  // A kind that is not text no longer marks the effect as a transform, so even its positionX lane,
  // accepted above, leads to a refusal.
  numbered["kind"] = 5;
  EXPECT_EQ(overlay(numbered), "D3D11 animated image overlays require Compatible for animated ");
  json::Value first_empty = effect("transform", json::Value::object());
  // Two lanes share a name. The search stops at the first, finds no keys in it and gives null; it
  // does not go on to the second, which has one.
  first_empty["keyframes"] = {{{"property", "cropLeft"}, {"keyframes", json::Value::array()}},
                              {{"property", "cropLeft"}, {"keyframes", {{{"timeUs", 0}}}}}};
  EXPECT_EQ(find_keyframe_track(first_empty, "cropLeft"), nullptr);

  StyledLayer layer;
  // A hair above 1 is still full opacity, and 0.5 is direct for a bare layer. With a shadow the
  // same 0.5 no longer is, and 1.2 is out of range even after the shadow is taken away.
  layer.opacity = 1.0000000005;
  EXPECT_TRUE(layer_opacity_is_direct(layer));
  layer.opacity = 0.5;
  EXPECT_TRUE(layer_opacity_is_direct(layer));
  layer.shadowStyle = ShadowStyle{"frame", 40};
  EXPECT_FALSE(layer_opacity_is_direct(layer));
  layer.opacity = 1.2;
  layer.shadowStyle.reset();
  EXPECT_FALSE(layer_opacity_is_direct(layer));

  Clip typed;
  // The third member is `enabled`. A cursor effect that is off does not count, and switching it on
  // is all that changes the answer.
  typed.effects.push_back(Effect{"e1", "cursor", false, {}, {}});
  EXPECT_FALSE(clip_has_overlay_effect(typed));
  typed.effects[0].enabled = true;
  EXPECT_TRUE(clip_has_overlay_effect(typed));
}

TEST(VulkanAdmission, ReasonsAreSortedAndUnique) {
  const std::string media = media_clip();
  ExportDoc d = single_clip_doc(media, 2000000);
  // The name is written in capitals and the document is still admitted, so black is matched
  // without regard to case.
  d.seq()["background"] = "BLACK";
  auto clip_ok = check_vulkan_v1_admission(d.doc, "s1");
  ASSERT_TRUE(clip_ok.ok()) << refusal(clip_ok);
  EXPECT_EQ(clip_ok->durationUs, 2000000u);

  ExportDoc busy = d;
  // Refers into the copy's own document, so the changes below leave `d` as it was for the later
  // cases.
  json::Value& c = busy.doc["tracks"]["v1"]["clips"][0];
  c["crop"]["left"] = 0.1;
  c["effects"].push_back(effect("zoom", json::Value::object()));
  c["effects"].push_back(effect("zoom", json::Value::object()));
  c["effects"].push_back(effect("custom", {{"role", "matte"}}));
  // The reasons come together in one message, joined by semicolons and in alphabetical order, not
  // in the order the effects were added. The two zooms give one reason, while the custom effect
  // gives two: one for its matte role and one for its kind.
  EXPECT_EQ(refusal(check_vulkan_v1_admission(busy.doc, "s1")),
            "a person matte is not implemented by Vulkan v1; clip crop is not implemented by Vulkan v1; effect custom "
            "requires the FrameScene GPU compositor; effect zoom requires the FrameScene GPU compositor");

  ExportDoc none = d;
  // A disabled clip is not counted, so the document has 0 visual clips where exactly one is
  // required.
  none.doc["tracks"]["v1"]["clips"][0]["enabled"] = false;
  EXPECT_EQ(refusal(check_vulkan_v1_admission(none.doc, "s1")), "Vulkan v1 requires exactly one visual clip, found 0");

  ExportDoc background = d;
  background.seq()["background"] = "";
  EXPECT_EQ(refusal(check_vulkan_v1_admission(background.doc, "s1")),
            "sequence background is not implemented by Vulkan v1");
}

}  // namespace
}  // namespace vexlo::nle::testing
