// The clip chains' texts: sound (tempo, gain, delay, pan, crossfades) and
// picture (crop forms, transform, sizes, retime, opacity, fades).
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/visible_window.h"
#include "vexlo/nle/export/plan/clip_audio.h"
#include "vexlo/nle/export/plan/clip_chains.h"
#include "vexlo/nle/export/plan/clip_border.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/clip_shadows.h"
#include "vexlo/nle/export/plan/clip_video.h"
#include "vexlo/nle/export/plan/compositing_filters.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::BackgroundEffect;
using vexlo::nle::export_plan::BorderStroke;
using vexlo::nle::export_plan::CardHousing;
using vexlo::nle::export_plan::ClipFraming;
using vexlo::nle::export_plan::ClipGeometry;
using vexlo::nle::export_plan::ClipScaling;
using vexlo::nle::export_plan::ClipValues;
using vexlo::nle::export_plan::ExportValues;
using vexlo::nle::export_plan::FramingForm;
using vexlo::nle::export_plan::ShadowChains;
using vexlo::nle::export_plan::StaticCrop;
using vexlo::nle::export_plan::VisibleWindow;
using vexlo::nle::export_plan::WatercolorSizes;
using vexlo::nle::export_plan::WebcamEffect;
using vexlo::nle::export_plan::apply_placement;
using vexlo::nle::export_plan::apply_zoom;
using vexlo::nle::export_plan::atempo_chain;
using vexlo::nle::export_plan::audio_delay_samples;
using vexlo::nle::export_plan::blend_mode_graph;
using vexlo::nle::export_plan::border_field_strength;
using vexlo::nle::export_plan::border_pad;
using vexlo::nle::export_plan::border_ring_size;
using vexlo::nle::export_plan::border_strokes;
using vexlo::nle::export_plan::card_shadow_chains;
using vexlo::nle::export_plan::clamped_zoom_centre;
using vexlo::nle::export_plan::clip_audio_chain_text;
using vexlo::nle::export_plan::clip_corner_radius;
using vexlo::nle::export_plan::clip_framing;
using vexlo::nle::export_plan::clip_geometry;
using vexlo::nle::export_plan::clip_scaling;
using vexlo::nle::export_plan::constant_volume_filter;
using vexlo::nle::export_plan::crop_axis_span;
using vexlo::nle::export_plan::cross_dissolve_fades;
using vexlo::nle::export_plan::even_size;
using vexlo::nle::export_plan::fixed_text;
using vexlo::nle::export_plan::footage_outline_filter;
using vexlo::nle::export_plan::footage_outline_style;
using vexlo::nle::export_plan::housing_blur;
using vexlo::nle::export_plan::housing_margin_for;
using vexlo::nle::export_plan::mask_centre_expressions;
using vexlo::nle::export_plan::opacity_filter;
using vexlo::nle::export_plan::place_mask_centre;
using vexlo::nle::export_plan::read_background_effect;
using vexlo::nle::export_plan::rotate_filter;
using vexlo::nle::export_plan::static_crop;
using vexlo::nle::export_plan::static_zoom_factor;
using vexlo::nle::export_plan::visible_window;
using vexlo::nle::export_plan::watercolor_sizes;
using vexlo::nle::export_plan::webcam_anchor;
using vexlo::nle::export_plan::webcam_footage_drawbox;
using vexlo::nle::export_plan::webcam_shadow_chains;
using vexlo::nle::export_plan::webcam_shadow_pad;

namespace {

// Builds clips and value records in memory and compares the FFmpeg filter text and numbers the
// plan functions make from them; FFmpeg itself is not run. Picture tests follow the plan's order:
// clip_geometry works out crop, scale, position and rotation, apply_zoom or apply_placement then
// edits that geometry in place, and clip_scaling and clip_framing turn it into sizes and labelled
// chains. ClipValues and ExportValues point at their JSON, so clips and documents are named locals
// that outlive them. The small value builders give neutral defaults, and a test changes just what
// it is about.
TEST(ClipAudioChain, AtempoChain) {
  const std::string half = "atempo=0.500000,";
  const std::string two = "atempo=2.000000,";
  struct Row {
    double speed;
    std::string text;
  };
  // The factors multiply to the speed: 2 * 2 * 1.25 = 5. Speeds outside the range are held to its
  // ends: 100 gives 2 * 2 * 2 * 2 = 16, and 0.01 gives 0.5 four times and 0.8, which is 0.05.
  for (const Row& r : std::vector<Row>{{5, two + two + "atempo=1.250000"},
                                       {0.2, half + half + "atempo=0.800000"},
                                       {100, two + two + two + "atempo=2.000000"},
                                       {16, two + two + two + "atempo=2.000000"},
                                       {0.01, half + half + half + half + "atempo=0.800000"},
                                       {3, two + "atempo=1.500000"}}) {
    EXPECT_EQ(atempo_chain(r.speed), r.text) << r.speed;
  }
}

TEST(ClipAudioChain, GainFilter) {
  // Gain is held between -96 and 24 dB before it is printed.
  EXPECT_EQ(constant_volume_filter(-120), "volume=-96.000dB");
  EXPECT_EQ(constant_volume_filter(30), "volume=24.000dB");
  EXPECT_EQ(constant_volume_filter(0), "volume=0.000dB");
}

TEST(ClipAudioChain, DelaySamples) {
  struct Row {
    std::uint64_t start_us, samples;
  };
  // Delays are rounded to the nearest sample at 48000 Hz: 10 us is 0.48 of a sample and gives 0,
  // 11 us is 0.528 and gives 1. The last row would overflow 64 bits if the time were multiplied by
  // the rate in that width.
  for (const Row& r : std::vector<Row>{{0, 0}, {10, 0}, {11, 1}, {1000000, 48000},
                                       {UINT64_MAX, 885443715538058478ull}}) {
    EXPECT_EQ(audio_delay_samples(r.start_us), r.samples) << r.start_us;
  }
}

// The input index becomes the [3:a] label, and the start of 1 s becomes the delay of 48000 samples
// in the expected text.
ClipValues audio_values(const json::Value& clip, std::uint64_t input = 3) {
  ClipValues c;
  c.clip = &clip;
  c.input_index = input;
  c.timeline_start_us = 1000000;
  c.duration_us = 1000000;
  c.trim_length_us = 1000000;
  c.clip_speed = 1;
  return c;
}

// Makes the effect that switches a clip to automated sound; the keyframes go on the effect itself,
// beside its parameters.
json::Value automation(json::Value keyframes) {
  json::Value e = effect("custom", {{"role", "audioAutomation"}});
  e["keyframes"] = std::move(keyframes);
  return e;
}

TEST(ClipAudioChain, ChainText) {
  const json::Value plain = clip("c", "a", 1000000, 1000000, {{"audio", {{"gainDb", -120}, {"pan", 2}}}});
  auto text = clip_audio_chain_text(audio_values(plain), 0);
  ASSERT_TRUE(text.ok());
  // Both values are out of range: the pan of 2 is held to 1 and the gain of -120 to -96 dB. The
  // closing label takes its number from the second argument, not from the input index.
  EXPECT_EQ(*text, "[3:a]atrim=duration=1.000000,asetpts=PTS-STARTPTS,aformat=sample_rates=48000:channel_layouts="
                   "stereo,stereotools=balance_out=1.000000:bmode_out=power,volume=-96.000dB,adelay=48000S:all=1[a0]");

  ClipValues fast = audio_values(plain);
  fast.clip_speed = 3;
  EXPECT_NE(clip_audio_chain_text(fast, 1)->find("PTS-STARTPTS,atempo=2.000000,atempo=1.500000,aformat"),
            std::string::npos);
  // A speed within a tiny tolerance of 1 counts as 1 and gets no tempo filter.
  fast.clip_speed = 1 + 1e-10;
  EXPECT_EQ(clip_audio_chain_text(fast, 1)->find("atempo"), std::string::npos);

  const json::Value fades = clip("c", "a", 0, 1000000,
                                 {{"transitionIn", {{"kind", "audio-crossfade"}, {"durationUs", 2000000}}},
                                  {"transitionOut", {{"kind", "audio-crossfade"}, {"durationUs", 2000000}}}});
  // Each crossfade asks for 2 s on a clip of 1 s, so both are cut to the clip's length; the fade
  // out then starts at 1 - 1 = 0.
  EXPECT_NE(clip_audio_chain_text(audio_values(fades), 0)->find(
                "volume=0.000dB,afade=t=in:st=0:d=1.000000,afade=t=out:st=0.000000:d=1.000000,adelay"),
            std::string::npos);
  const json::Value dissolve = clip("c", "a", 0, 1000000, {{"transitionIn", {{"kind", "cross-dissolve"},
                                                                              {"durationUs", 2000}}}});
  // A cross-dissolve belongs to the picture and adds no sound fade.
  EXPECT_EQ(clip_audio_chain_text(audio_values(dissolve), 0)->find("afade"), std::string::npos);
}

TEST(ClipAudioChain, KeyedPanAndAutomatedGain) {
  json::Value keys = json::Value::array({{{"property", "pan"},
                                          {"keyframes", {{{"timeUs", 0}, {"value", -1}, {"interpolation", "linear"}},
                                                         {{"timeUs", 1000000}, {"value", 1}}}}}});
  const json::Value keyed = clip("c", "a", 0, 1000000, {{"effects", {automation(keys)}}});
  auto text = clip_audio_chain_text(audio_values(keyed), 2);
  ASSERT_TRUE(text.ok()) << text.error().message;
  // The filter instance is named after the clip's index, 2 here, so the commands reach this clip's
  // pan and not that of another clip in the same graph. The interval 0-1.000000 is the clip's
  // length.
  EXPECT_NE(text->find("asendcmd=c='0-1.000000 [expr] stereotools@vexlo-pan-2 balance_out clip(("),
            std::string::npos)
      << *text;
  EXPECT_NE(text->find("',stereotools@vexlo-pan-2=balance_out=0.000000:bmode_out=power"), std::string::npos);
  // A bare comma ends a command in asendcmd, so one left unescaped inside the expression would cut
  // it short.
  EXPECT_EQ(text->find(",T"), std::string::npos) << "commas in the command are escaped";

  json::Value disabled = automation(json::Value::array());
  disabled["enabled"] = false;
  const json::Value off = clip("c", "a", 0, 1000000, {{"audio", {{"gainDb", -6}}}, {"effects", {disabled}}});
  // A disabled automation effect is ignored and the clip's own gain is written as a constant. An
  // enabled one, even without keyframes, changes to the form evaluated at each frame, with the
  // same -6 dB inside it.
  EXPECT_NE(clip_audio_chain_text(audio_values(off), 0)->find("volume=-6.000dB"), std::string::npos);
  const json::Value on = clip("c", "a", 0, 1000000, {{"audio", {{"gainDb", -6}}}, {"effects", {automation({})}}});
  EXPECT_NE(clip_audio_chain_text(audio_values(on), 0)->find("volume='pow(10,(-6.000000000)/20)':eval=frame"),
            std::string::npos);
}

// Factors of 1 keep the expected texts readable, though they still show up there as *1.000000000.
// The sequence is left unset; tests that need it set it themselves.
ExportValues geometry_values(const json::Value& doc) {
  ExportValues v;
  v.document = &doc;
  v.horizontal_factor = 1;
  v.vertical_factor = 1;
  v.frame_rate_text = "30/1";
  v.rate_numerator = 30;
  return v;
}

// Describes one second of 1280x720 footage starting at 0. Values that come from effects, such as
// the background, are not read here, so a test that needs them fills them in.
ClipValues video_values(const json::Value& clip) {
  ClipValues c;
  c.clip = &clip;
  c.asset_id = "a1";
  c.asset_width = 1280;
  c.asset_height = 720;
  c.duration_us = 1000000;
  c.effect_duration_us = 1000000;
  c.start_text = "0.000000";
  return c;
}

TEST(ClipVideoGeometry, StaticCropForms) {
  ExportDoc d;
  const json::Value none = clip("c", "a1", 0, 1000000);
  auto g = clip_geometry(geometry_values(d.doc), video_values(none));
  ASSERT_TRUE(g.ok());
  // A clip without a crop still gets the complete crop filter, over the full frame.
  EXPECT_EQ(g->crop_filter, "crop=iw*1.000000000:ih*1.000000000:iw*0.000000000:ih*0.000000000");
  EXPECT_EQ(g->crop_centre_x, "0.500000000");
  EXPECT_EQ(g->crop_width, "1.000000000");
  EXPECT_FALSE(g->keyframed_crop_mask);

  ClipValues content = video_values(none);
  content.capture_content = CaptureContentRect{0.25, 0, 0.5, 1};
  g = clip_geometry(geometry_values(d.doc), content);
  // The content rectangle acts as a crop: width 0.5 from 0.25, so its centre is 0.25 + 0.5 / 2 =
  // 0.5.
  EXPECT_EQ(g->crop_filter, "crop=iw*0.500000000:ih*1.000000000:iw*0.250000000:ih*0.000000000");
  EXPECT_EQ(g->crop_centre_x, "0.500000000");

  // Two opposite insets of 0.6 would leave 1 - 1.2 = -0.2; the width is held at 0.01 so it stays
  // positive. An inset of 0.97 is held to 0.95.
  const StaticCrop wide = static_crop(0.6, 0, 0.6, 0, CaptureContentRect{0, 0, 1, 1});
  EXPECT_NEAR(wide.w, 0.01, 1e-12);
  const StaticCrop clamped = static_crop(0.97, 0, 0, 0, CaptureContentRect{0, 0, 1, 1});
  EXPECT_NEAR(clamped.x, 0.95, 1e-12);
}

TEST(ClipVideoGeometry, KeyframedCropMask) {
  ExportDoc d;
  d.asset("a1", "video", "/x.mp4");
  json::Value transform = effect("transform", json::Value::object());
  // Moving the left edge alone changes the width of the crop, so the picture cannot be cut by a
  // window of fixed size. It is kept whole and the cropped part is masked instead.
  transform["keyframes"] = json::Value::array(
      {{{"property", "cropLeft"}, {"keyframes", {{{"timeUs", 0}, {"value", 0}}, {{"timeUs", 500000}, {"value", 0.3}}}}}});
  const json::Value keyed = clip("c", "a1", 0, 1000000, {{"effects", {transform}}});
  auto g = clip_geometry(geometry_values(d.doc), video_values(keyed));
  ASSERT_TRUE(g.ok()) << g.error().message;
  EXPECT_TRUE(g->keyframed_crop_mask);
  // The first step crops nothing; the geq after it does the hiding.
  EXPECT_EQ(g->crop_filter.rfind("crop=iw*1.000000000:ih*1.000000000:iw*0.000000000:ih*0.000000000,format=rgba,geq=", 0),
            0u);
  EXPECT_NE(g->crop_offset_x->find("*64*1.000000000/2"), std::string::npos);
  EXPECT_EQ(g->crop_filter.find("(t-"), std::string::npos) << "the mask reads geq's time T";

  // video_values still reports a width of 1280, so this refusal shows that the mask takes its size
  // from the asset in the document.
  d.doc["assets"]["a1"].erase("width");
  auto refused = clip_geometry(geometry_values(d.doc), video_values(keyed));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "Dynamic crop requires probed source dimensions");
}

TEST(ClipVideoGeometry, TransformValues) {
  ExportDoc d;
  struct Row {
    double scale, largest;
  };
  // The bound is the magnitude held between 0.01 and 32, the same limits the scale expression
  // carries, so a mirrored scale of -2 needs room for 2.
  for (const Row& r : std::vector<Row>{{-2, 2}, {0, 0.01}, {100, 32}}) {
    const json::Value c = clip("c", "a1", 0, 1000000, {{"transform", {{"scaleX", r.scale}}}});
    EXPECT_DOUBLE_EQ(clip_geometry(geometry_values(d.doc), video_values(c))->largest_scale_x, r.largest) << r.scale;
  }
  const json::Value tiny = clip("c", "a1", 0, 1000000, {{"transform", {{"rotation", 0.0000005}}}});
  auto g = clip_geometry(geometry_values(d.doc), video_values(tiny));
  // Half a millionth of a degree counts as zero, yet the rotation text below still prints it as
  // 0.000000500.
  EXPECT_TRUE(g->rotation_zero);
  EXPECT_EQ(g->scale_x, "(clip(abs(1.000000000),0.01,32)*1.000000000)");
  EXPECT_EQ(g->position_x, "(0.000000000)*1.000000000");
  EXPECT_EQ(g->rotation, "(0.000000500)*PI/180");
  json::Value transform = effect("transform", json::Value::object());
  transform["keyframes"] = json::Value::array(
      {{{"property", "rotation"}, {"keyframes", {{{"timeUs", 0}, {"value", 0}}}}},
       {{"property", "scaleX"}, {"keyframes", {{{"timeUs", 0}, {"value", -3}}, {{"timeUs", 10}, {"value", 0.5}}}}}});
  const json::Value keyed = clip("c", "a1", 0, 1000000, {{"effects", {transform}}});
  g = clip_geometry(geometry_values(d.doc), video_values(keyed));
  // One rotation key is enough to lose the zero flag, even though its value is 0.
  EXPECT_FALSE(g->rotation_zero);
  EXPECT_TRUE(g->scale_keyed);
  // The order follows the signed values, so -3 is the smallest and its magnitude 3 is above the
  // largest here. Code that reads these two must not assume smallest <= largest.
  EXPECT_DOUBLE_EQ(g->largest_scale_x, 1);
  // The extremes are the magnitudes of the smallest and largest keys.
  EXPECT_DOUBLE_EQ(g->smallest_scale_x, 3);
}

TEST(ClipVideoScaling, EvenSizeRetimeAndRoutes) {
  struct Row {
    double v;
    std::uint64_t even;
  };
  // Sizes go up to the next even number and are at least 2; a negative size and NaN also give 2,
  // so a bad value cannot make an empty picture.
  for (const Row& r : std::vector<Row>{{0.4, 2}, {100, 100}, {101, 102}, {100.5, 102}, {-5, 2}, {NAN, 2}})
    EXPECT_EQ(even_size(r.v), r.even) << r.v;
  ExportDoc d;
  const json::Value still = clip("c", "a1", 0, 1000000);
  const ExportValues v = geometry_values(d.doc);
  ClipValues c = video_values(still);
  auto g = clip_geometry(v, c);
  ClipScaling s = clip_scaling(v, c, *g, 0, false, "none");
  EXPECT_EQ(s.label, "v0");
  EXPECT_EQ(s.canvas_width, 1280u);
  // The time is pulled back by 1 ms because fps rounds up here: a stamp 0.4 ms past a frame would
  // otherwise move to the next one, while -0.6 ms still rounds up to the right one.
  EXPECT_EQ(s.retime_filter, "settb=AVTB,setpts=(PTS-STARTPTS)/1.00000000+0.000000/TB-0.001/TB,fps=30/1:round=up");
  // The halving, ceil and doubling make the size even. The 0.0001 absorbs rounding noise: 1280
  // gives ceil(639.9999) * 2 = 1280 and not 1282, while 101 still goes up to 102.
  EXPECT_EQ(s.scale_chain, "scale=w='ceil(iw*((clip(abs(1.000000000),0.01,32)*1.000000000))/2-0.0001)*2':h='ceil(ih*("
                           "(clip(abs(1.000000000),0.01,32)*1.000000000))/2-0.0001)*2':eval=frame:flags=lanczos+"
                           "full_chroma_int,setsar=1,format=rgba,pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black@0");
  // Speed divides the time stamps, so at 2 the frames come twice as close together.
  c.effective_video_speed = 2;
  s = clip_scaling(v, c, *g, 3, true, "glass");
  EXPECT_NE(s.retime_filter.find("/2.00000000+"), std::string::npos);
  // The outline is drawn after the flip and before the format step, at the footage's own size and
  // not at that of the padded canvas.
  EXPECT_NE(s.scale_chain.find("setsar=1,hflip,drawbox=x=0:y=0:w=iw:h=ih:color=white@0.72:t=4,format"),
            std::string::npos);
  EXPECT_EQ(webcam_footage_drawbox("soft"), ",drawbox=x=0:y=0:w=iw:h=ih:color=white@0.35:t=2");
  EXPECT_EQ(webcam_footage_drawbox("none"), "");
}

TEST(ClipVideoFraming, FadesAndOpacity) {
  const json::Value c = clip("c", "a1", 0, 1000000,
                             {{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", 2000000}}},
                              {"transitionOut", {{"kind", "cross-dissolve"}, {"durationUs", 250000}}}});
  ClipValues values = video_values(c);
  values.effect_origin_us = 500000;
  // The fade in asks for 2 s and is cut to the clip's 1 s. Times count from the effect origin, so
  // the fade out starts at 0.5 + 1 - 0.25 = 1.25. With alpha=1 only the transparency changes and
  // the layers below show through.
  EXPECT_EQ(cross_dissolve_fades(values), ",fade=t=in:st=0.500000:d=1.000000:alpha=1"
                                          ",fade=t=out:st=1.250000:d=0.250000:alpha=1");
  const json::Value colour = clip("c", "a1", 0, 1000000, {{"transitionIn", {{"kind", "fade-color"},
                                                                            {"durationUs", 2000}}}});
  // A fade through a colour is no cross-dissolve, so this function writes nothing for it.
  EXPECT_EQ(cross_dissolve_fades(video_values(colour)), "");
  ClipGeometry g;
  g.opacity = 0.5;
  EXPECT_EQ(opacity_filter(g, nullptr), ",colorchannelmixer=aa=0.50000000");
  // With a keyframed crop mask no separate opacity filter is written, even at 0.5.
  g.keyframed_crop_mask = true;
  EXPECT_EQ(opacity_filter(g, nullptr), "");
}

TEST(ClipVideoFraming, IdentityFiltersAreLeftOut) {
  // Full opacity and a constant zero rotation change no pixel: their filters
  // are dropped; anything else keeps them.
  struct Row {
    double opacity;
    std::string expected;
  };
  // The printed value decides. At eight decimals 0.999999996 becomes 1.00000000 and is dropped,
  // while 0.99999999 prints as itself and stays. Zero stays too, since it hides the clip.
  for (const Row& r : std::vector<Row>{{1, ""},
                                       {0.999999996, ""},
                                       {0.99999999, ",colorchannelmixer=aa=0.99999999"},
                                       {0, ",colorchannelmixer=aa=0.00000000"}}) {
    ClipGeometry g;
    g.opacity = r.opacity;
    EXPECT_EQ(opacity_filter(g, nullptr), r.expected) << r.opacity;
  }
  ClipGeometry keyed;
  // A keyed opacity keeps its filter even when its expression is a plain 1.
  keyed.opacity_keyed = true;
  keyed.opacity_expression = "1.000000000";
  EXPECT_NE(opacity_filter(keyed, nullptr).find("geq="), std::string::npos);
  // Only the text of a constant zero, with either sign, is recognised. The expression in the last
  // check is 0 at all times too, but it is not worked out, so its filter stays.
  EXPECT_EQ(rotate_filter("(0.000000000)*PI/180"), "");
  EXPECT_EQ(rotate_filter("(-0.000000000)*PI/180"), "");
  EXPECT_EQ(rotate_filter("(0.000000001)*PI/180"),
            "rotate='(0.000000001)*PI/180':ow='rotw((0.000000001)*PI/180)':oh='roth((0.000000001)*PI/180)':c=none,");
  EXPECT_EQ(rotate_filter("(if(lt(t,1.000000000),0.000000000,0.000000000))*PI/180").rfind("rotate='", 0), 0u);

  ExportDoc d;
  d.sequence({"v1"});
  const ExportValues v = geometry_values(d.doc);
  const json::Value plain = clip("c", "a1", 0, 1000000);
  auto g = clip_geometry(v, video_values(plain));
  ASSERT_TRUE(g.ok());
  const ClipScaling s = clip_scaling(v, video_values(plain), *g, 0, false, "none");
  const ClipFraming f = clip_framing(v, video_values(plain), "[0:v]", *g, s, nullptr);
  // A plain clip stays one chain from the input label to [v0], with no split or mask.
  ASSERT_EQ(f.chains.size(), 1u);
  EXPECT_EQ(f.chains[0].find("rotate="), std::string::npos) << f.chains[0];
  EXPECT_EQ(f.chains[0].find("colorchannelmixer"), std::string::npos) << f.chains[0];
  EXPECT_TRUE(f.chains[0].ends_with(",format=rgba[v0]")) << f.chains[0];
}

TEST(ClipZoom, StaticFactorAndCentreClamp) {
  struct Row {
    double scale, strength, factor;
  };
  // The factor is 1 + (max(1, scale) - 1) * strength: 3 at strength 0.5 gives 2, and a scale below
  // 1 never shrinks. Scale 2 at strength 3 gives 3 and not the formula's 4, so an upper limit
  // applies as well.
  for (const Row& r : std::vector<Row>{{0.5, 1, 1}, {2, 3, 3}, {2, 0, 1}, {2, 1, 2}, {3, 0.5, 2}})
    EXPECT_DOUBLE_EQ(static_zoom_factor(r.scale, r.strength), r.factor) << r.scale << " " << r.strength;
  // At zoom 2 the window is half the span, so its centre can move between 0.25 and 0.75 without
  // showing anything outside. At zoom 1 the window fills the span and only 0.5 is left.
  EXPECT_DOUBLE_EQ(clamped_zoom_centre(1.0, 0.5, 1, 2), 0.75);
  EXPECT_DOUBLE_EQ(clamped_zoom_centre(0.6, 0.5, 1, 2), 0.6);
  EXPECT_DOUBLE_EQ(clamped_zoom_centre(0.9, 0.5, 1, 1), 0.5);

  ExportDoc d;
  d.sequence({"v1"});
  const json::Value zoomed = clip("c", "a1", 0, 1000000,
                                  {{"effects", {effect("zoom", {{"scale", 2}, {"centerX", 1.2}})}}});
  const ExportValues v = geometry_values(d.doc);
  auto g = clip_geometry(v, video_values(zoomed));
  // apply_zoom edits the geometry clip_geometry has just filled in, so the order of the two calls
  // matters.
  ASSERT_TRUE(apply_zoom(v, video_values(zoomed), *g).ok());
  // The clip keeps its size and place; the zoom magnifies inside it, about
  // the centre held inside the crop.
  EXPECT_EQ(g->scale_x, "(clip(abs(1.000000000),0.01,32)*1.000000000)");
  EXPECT_EQ(g->position_x, "(0.000000000)*1.000000000");
  EXPECT_NE(g->crop_filter.find(",scale=flags=lanczos+full_chroma_int+accurate_rnd,format=gbrap,perspective=x0='st(0,"
                                "max((1+(max(1,2.000000000)-1)*1.000000000),0.000001))"),
            std::string::npos)
      << g->crop_filter;
  EXPECT_NE(g->crop_filter.find(":interpolation=linear:sense=source:eval=frame"), std::string::npos) << g->crop_filter;
  EXPECT_DOUBLE_EQ(g->largest_scale_x, 1);
  EXPECT_FALSE(g->animated_scale);

  json::Value keyed_zoom = effect("zoom", {{"scale", 1}});
  // Only the centre is keyed while the scale stays at 1, and the zoom filter is written all the
  // same.
  keyed_zoom["keyframes"] = json::Value::array({{{"property", "centerX"}, {"keyframes", {{{"timeUs", 0}, {"value", 0.3}}}}}});
  const json::Value keyed = clip("c", "a1", 0, 1000000, {{"effects", {keyed_zoom}}});
  g = clip_geometry(v, video_values(keyed));
  ASSERT_TRUE(apply_zoom(v, video_values(keyed), *g).ok());
  EXPECT_FALSE(g->animated_scale);
  // Keyed values are read at the frame's time on the export's grid: the
  // filter's frame count from 1, at 30 frames a second from 0.
  EXPECT_NE(g->crop_filter.find("st(1,clip(((if(lt((0.000000000+(in-1)*1/30),0.000000000),0.300000000,0.300000000))-("),
            std::string::npos)
      << g->crop_filter;
  // The perspective filter has frame counters but no variable t, so an expression still reading t
  // would be refused.
  EXPECT_EQ(g->crop_filter.find("lt(t,"), std::string::npos);
}

TEST(VisibleWindow, CutsOnlyCanvasesLargerThanThePicture) {
  // The output of 1920x1080 gets a margin of 16 pixels on each side, which makes the window
  // 1952x1112. Its offset can run to 3456 - 1952 = 1504 across and 1944 - 1112 = 832 down.
  const auto w = visible_window(3456, 1944, 1920, 1080, "(0.5*t)", "0");
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->crop_filter,
            ",crop=w=1952:h=1112:x='clip(-(2*floor(trunc((1920-3456)/2+((0.5*t)))/2))-16,0,1504)'"
            ":y='clip(-(2*floor(trunc((1080-1944)/2+(0))/2))-16,0,832)':exact=1");
  // The new position adds the window's offset back and takes off the centring the caller applies.
  // For a position of 0 the canvas starts at -768, the window at 768 - 16 = 752 inside it, so it
  // lands at -16; (W-w)/2 is also -16, which leaves 0.
  EXPECT_EQ(w->x, "(2*floor(trunc((1920-3456)/2+((0.5*t)))/2))+(clip(-(2*floor(trunc((1920-3456)/2+((0.5*t)))/2))-16,0,"
                  "1504))-(W-w)/2");
  // Only the taller side is cut: the width stays whole.
  const auto tall = visible_window(1900, 1944, 1920, 1080, "0", "0");
  ASSERT_TRUE(tall.has_value());
  // The width of 1900 is below 1952, so it is kept and its offset has no range but 0..0.
  EXPECT_TRUE(tall->crop_filter.starts_with(",crop=w=1900:h=1112:x='clip(-(2*floor(trunc((1920-1900)/2+(0))/2))-16,0,0)'"));
  // A canvas of just the window's size has nothing to cut. The next line shows that an odd output
  // width is refused.
  EXPECT_FALSE(visible_window(1952, 1112, 1920, 1080, "0", "0"));
  EXPECT_FALSE(visible_window(3456, 1944, 1921, 1080, "0", "0"));
  // The position text is copied into the crop filter, where W, a name of overlay, has no meaning.
  // Texts that read W or n are therefore left uncut.
  EXPECT_FALSE(visible_window(3456, 1944, 1920, 1080, "W/4", "0"));
  EXPECT_FALSE(visible_window(3456, 1944, 1920, 1080, "0", "n"));
  // Function names, PI and the e of an exponent are told apart from variables and do not prevent
  // the cut.
  EXPECT_TRUE(visible_window(3456, 1944, 1920, 1080, "if(lt(t,1.5e-3),st(0,2),ld(0))", "-PI"));
}

TEST(ClipZoom, SideBySideZoomsInsideTheFrame) {
  ExportDoc d;
  d.sequence({"v1"});
  d.seq()["presentationComposition"] = json::Value{{"version", 1}, {"layout", "side-by-side"}, {"clipIds", {"c"}}};
  ExportValues v = geometry_values(d.doc);
  v.sequence = &d.seq();
  json::Value zoom = effect("zoom", {{"scale", 2}, {"zoomStrength", 0.5}, {"centerX", 0.7}});
  const json::Value cropped = clip("c", "a1", 0, 1000000, {{"crop", {{"left", 0.25}}}, {"effects", {zoom}}});
  ClipValues c = video_values(cropped);
  // A clip that starts at 1.5 s shows that the static zoom's text does not depend on the start
  // time.
  c.start_text = "1.500000";
  auto g = clip_geometry(v, c);
  ASSERT_TRUE(g.ok());
  // Copied before apply_zoom changes the geometry, so the checks can tell what was added from what
  // was left alone.
  const std::string crop = g->crop_filter, sx = g->scale_x, px = g->position_x;
  ASSERT_TRUE(apply_zoom(v, c, *g).ok());
  // Static crop: the window is taken from the cropped picture, between
  // pixels: the left edge of 1/zoom of it about the centre held inside the
  // crop, moved by half an output pixel's share less half an input pixel
  // (the perspective map samples at pixel centres), the right edge a
  // window's width on. Size, place and scale bounds stay as they were.
  const std::string z = "st(0,max((1+(max(1,2.000000000)-1)*0.500000000),0.000001))";
  // The left crop of 0.25 leaves a width of 0.75 with its centre at 0.625, and the zoom is 1 + (2
  // - 1) * 0.5 = 1.5. The window starts at 0.075 / 0.75 + 0.5 - 1 / 3 = 0.267 of the width, below
  // the upper limit of 1 - 1 / 1.5 = 0.333. On a cropped width of 960 that is pixel 256, and the
  // window is 640 wide.
  const std::string left = z + ";st(1,clip(((0.700000000)-(0.625000000))/(0.750000000)+0.5-1/(2*ld(0)),0,1-1/ld(0))*W);"
                               "ld(1)+0.5/ld(0)-0.5";
  const std::string top = z + ";st(1,clip(((0.500000000)-(0.500000000))/(1.000000000)+0.5-1/(2*ld(0)),0,1-1/ld(0))*H);"
                              "ld(1)+0.5/ld(0)-0.5";
  const std::string right = left + "+W/ld(0)", bottom = top + "+H/ld(0)";
  // The four corners run top left, top right, bottom left, bottom right. The enable condition lets
  // frames through untouched while the factor is not above 1.000001, so a clip at rest is not
  // resampled.
  EXPECT_EQ(g->crop_filter, crop + ",scale=flags=lanczos+full_chroma_int+accurate_rnd,format=gbrap,perspective=x0='" +
                                left + "':y0='" + top + "':x1='" + right + "':y1='" + top + "':x2='" + left + "':y2='" +
                                bottom + "':x3='" + right + "':y3='" + bottom +
                                "':interpolation=linear:sense=source:eval=frame:enable='gt((1+(max(1,2.000000000)-1)*"
                                "0.500000000),1.000001)'");
  EXPECT_EQ(g->scale_x, sx);
  EXPECT_EQ(g->position_x, px);
  EXPECT_DOUBLE_EQ(g->largest_scale_x, 1);
  EXPECT_FALSE(g->animated_scale);

  // A keyframed crop mask: the whole frame zooms first, at the asset size,
  // with keyed times read as zoompan's.
  json::Value keyed = effect("zoom", {{"scale", 1}});
  keyed["keyframes"] = json::Value::array({{{"property", "scale"}, {"keyframes", {{{"timeUs", 0}, {"value", 1}},
                                                                                   {{"timeUs", 500000}, {"value", 3}}}}}});
  json::Value transform = effect("transform", json::Value::object());
  transform["keyframes"] = json::Value::array({{{"property", "cropLeft"}, {"keyframes", {{{"timeUs", 0}, {"value", 0}},
                                                                                      {{"timeUs", 500000}, {"value", 0.4}}}}}});
  const json::Value masked = clip("c", "a1", 0, 1000000, {{"effects", {transform, keyed}}});
  ClipValues m = video_values(masked);
  // The mask needs the asset's width and height from the document, so the asset has to be there
  // before clip_geometry runs.
  d.asset("a1", "video", "/x.mp4", {{"width", 1280}, {"height", 720}});
  auto mg = clip_geometry(v, m);
  ASSERT_TRUE(mg.ok()) << mg.error().message;
  ASSERT_TRUE(mg->keyframed_crop_mask);
  const std::string mask = mg->crop_filter;
  ASSERT_TRUE(apply_zoom(v, m, *mg).ok());
  EXPECT_TRUE(mg->crop_filter.starts_with("zoompan=z='(1+(max(1,if(lt(in_time,")) << mg->crop_filter;
  // With d=1 zoompan gives one frame out for each frame in; its default would repeat every frame
  // many times. The setpts after it restarts the stamps at the clip's start, and the mask follows
  // unchanged, so the crop edges are not magnified with the picture.
  EXPECT_TRUE(mg->crop_filter.ends_with(":d=1:s=1280x720:fps=30/1,setpts=PTS-STARTPTS+0.000000/TB," + mask));
  EXPECT_NE(mg->crop_filter.find(":x='(st(0,"), std::string::npos);
  EXPECT_EQ(mg->crop_filter.find("lt(t,"), std::string::npos);
  EXPECT_FALSE(mg->animated_scale);
}

TEST(ClipVideoFraming, CornerForms) {
  ExportDoc d;
  ExportValues v = geometry_values(d.doc);
  v.layout_scale = 1;
  v.output_scale = 0.5;
  const json::Value card = clip("c", "a1", 0, 1000000, {{"effects", {effect("background", json::Value::object())}}});
  ClipValues c = video_values(card);
  // The radius comes from the parsed background in the values, which video_values does not fill
  // in.
  c.background = read_background_effect(card);
  EXPECT_DOUBLE_EQ(clip_corner_radius(v, c), 12.5);
  auto g = clip_geometry(v, c);
  ClipScaling s = clip_scaling(v, c, *g, 1, false, "none");
  ClipFraming f = clip_framing(v, c, "[0:v]", *g, s, nullptr);
  // With nothing animated the mask is made from a single frame (trim=end_frame=1) and used for the
  // whole clip, so the costly geq runs once.
  EXPECT_EQ(f.form, FramingForm::static_mask);
  ASSERT_EQ(f.chains.size(), 5u);
  EXPECT_NE(f.chains[2].find("alphaextract,trim=end_frame=1,geq=lum='lum(X,Y)*("), std::string::npos);
  // The flags are set by hand to walk through the forms: an animated scale takes the stabilized
  // mask, and a keyed scale falls back to one chain whose geq runs on every frame. The scaling is
  // built again each time because it is derived from the geometry.
  g->animated_scale = true;
  s = clip_scaling(v, c, *g, 1, false, "none");
  EXPECT_EQ(clip_framing(v, c, "[0:v]", *g, s, nullptr).form, FramingForm::stabilized_mask);
  g->scale_keyed = true;
  s = clip_scaling(v, c, *g, 1, false, "none");
  f = clip_framing(v, c, "[0:v]", *g, s, nullptr);
  EXPECT_EQ(f.form, FramingForm::plain);
  EXPECT_NE(f.chains[0].find(",format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='alpha(X,Y)*("), std::string::npos);

  const json::Value webcam = clip("c", "a1", 0, 1000000, {{"effects", {effect("webcam", json::Value::object())}}});
  EXPECT_DOUBLE_EQ(clip_corner_radius(v, video_values(webcam)), 50);
  const json::Value bare = clip("c", "a1", 0, 1000000);
  EXPECT_DOUBLE_EQ(clip_corner_radius(v, video_values(bare)), 0);
}

TEST(ClipShadows, CardAndWebcamShadows) {
  EXPECT_EQ(housing_margin_for(1), 118);
  // 118 * 2 / 3 is 78.67, which goes up to the even 80.
  EXPECT_EQ(housing_margin_for(2.0 / 3), 80);
  ShadowChains full = card_shadow_chains("v1", 0.67, 118, 1, std::nullopt, "0", "0");
  EXPECT_EQ(full.chains[0], "[v1-content]split=2[v1-shadow-source][v1-foreground-source]");
  // One pad places the alpha for both drops (144, 125) and the cutout (118).
  EXPECT_EQ(full.chains[1], "[v1-shadow-source]pad=iw+236:ih+262:118:144:color=black@0,alphaextract,split=3"
                            "[v1-shadow-1-body-source][v1-shadow-2-body-source][v1-shadow-cutout-source]");
  // Each copy drops 26 rows from the shared pad, and where it drops them sets how far it falls.
  // The cutout skips the top 26 and sits at 144 - 26 = 118, level with the card; the first shadow
  // skips none and falls by 26; the second skips 19 and sits at 125, a fall of 7.
  EXPECT_EQ(full.chains[2], "[v1-shadow-cutout-source]crop=iw:ih-26:0:26,split=2[v1-shadow-1-cutout-alpha]"
                            "[v1-shadow-2-cutout-alpha]");
  // The lut rounds halves to the even number: 10 * 0.35 = 3.5 gives 2 * round(1.75) = 4, and 30 *
  // 0.35 = 10.5 gives 2 * round(5.25) = 10. Other values are rounded as usual.
  EXPECT_EQ(full.chains[3], "[v1-shadow-1-body-source]crop=iw:ih-26:0:0,lut=y='if(eq(val*0.35000000-floor("
                            "val*0.35000000),0.5),2*round(val*0.35000000/2),round(val*0.35000000))',gblur=sigma="
                            "23.000000[v1-shadow-1-blur-alpha]");
  EXPECT_NE(full.chains[5].find("crop=iw:ih-26:0:19,lut=y='if(eq(val*0.28000000-"), std::string::npos)
      << full.chains[5];
  EXPECT_NE(full.chains[5].find(",gblur=sigma=6.000000["), std::string::npos) << full.chains[5];
  EXPECT_EQ(full.chains.back(), "[v1-shadow-stack][v1-foreground-source]overlay=x=118:y=118:format=auto[v1]");
  // The card inside the padding lands on an even pixel. With W = 1920 and w = 1516 the sum is 202
  // + 118 = 320, already even, so the expression gives 320 - 118 - 202 = 0.
  EXPECT_EQ(full.x, "2*floor(trunc((W-w)/2+118+(0)+0.000001)/2)-118-(W-w)/2");
  ShadowChains small = card_shadow_chains("v1", 0.1, 80, 2.0 / 3, std::nullopt, "0", "0");
  // At two thirds the drop is 26 * 2 / 3 = 17.33, so the pad starts at 80 + 17.33 and the height
  // grows by 177. The crops use whole rows, 17 and 13, the latter from 12.67.
  EXPECT_NE(small.chains[1].find("pad=iw+160:ih+177:80:97.33333333333333:"), std::string::npos) << small.chains[1];
  EXPECT_NE(small.chains[3].find("crop=iw:ih-17:0:0,lut=y='if(eq(val*0.14000000"), std::string::npos);
  EXPECT_NE(small.chains[5].find("crop=iw:ih-17:0:13,lut=y='if(eq(val*0.18000000"), std::string::npos);
  EXPECT_NE(small.chains[2].find("crop=iw:ih-17:0:17,"), std::string::npos);
  ShadowChains held = card_shadow_chains("v1", 0.67, 118, 1, std::nullopt, "0", "0", "2.000000");
  // Given a duration, the shadow is drawn from the first frame only and that frame is repeated by
  // tpad.
  EXPECT_NE(held.chains[1].find("[v1-shadow-source]trim=end_frame=1,pad="), std::string::npos);
  EXPECT_NE(held.chains[9].find("alphamerge,tpad=stop_mode=clone:stop_duration=2.000000["), std::string::npos);
  // The repeated shadow frames could run on past the footage, so the overlay ends with its shorter
  // input.
  EXPECT_EQ(held.chains.back(),
            "[v1-shadow-stack][v1-foreground-source]overlay=x=118:y=118:format=auto:shortest=1[v1]");

  BackgroundEffect colour;
  colour.borderStyle = "solid";
  colour.borderWidth = 4;
  EXPECT_DOUBLE_EQ(housing_blur(colour, 1), 2);
  colour.borderStyle = "liquid-glass";
  EXPECT_DOUBLE_EQ(housing_blur(colour, 1), 0.01);
  ShadowChains housed = card_shadow_chains("v2", 0.5, 118, 1, CardHousing{0.01}, "0", "0");
  EXPECT_EQ(housed.chains[0], "[v2-content]split=2[v2-housing-alpha-source][v2-foreground-source]");
  // With a housing the shadow is cast from a widened outline: the blur spreads the alpha, the
  // first lut turns all above 8 into full coverage, and the second, after the pad, keeps only full
  // values. The result is a hard mask without soft edges.
  EXPECT_NE(housed.chains[1].find("gblur=sigma=0.010000:steps=2,lut=y='if(gt(val,8),255,0)',pad=iw+236:ih+262:118:"
                                  "144:color=black,lut=y='if(eq(val,255),255,0)',split=3"),
            std::string::npos) << housed.chains[1];
  // The foreground is laid at 0,0 here, where the plain card needs 118,118.
  EXPECT_EQ(housed.chains.back(), "[v2-shadow-stack][v2-foreground]overlay=x=0:y=0:format=auto[v2]");

  WebcamEffect webcam;
  EXPECT_EQ(webcam_shadow_pad(0.36, 1920, webcam), 47);
  ShadowChains cam = webcam_shadow_chains("v3", 0.36, 1920, webcam, "px", "py");
  // The padding is 47 on both sides across, 94 in all. The picture sits at 52.6 instead of 47 from
  // the top, so the shadow falls by about 5.6 pixels.
  EXPECT_NE(cam.chains[1].find("pad=iw+94:ih+94:47:52.59872"), std::string::npos) << cam.chains[1];
  EXPECT_EQ(cam.chains.back(), "[v3-webcam-shadow][v3-foreground]overlay=x=0:y=0:format=auto[v3]");
  // Unlike the card's, the webcam's position text is handed back as given.
  EXPECT_EQ(cam.x, "px");
}

TEST(ClipBorder, WidthsPadsAndStrengths) {
  BackgroundEffect b;
  b.borderEnabled = true;
  b.borderWidth = 16;
  b.borderStyle = "light-glass";
  // front() needs a stroke to be there; a width of 0 gives an empty list, as the last check shows.
  const BorderStroke full = border_strokes(1, b).front();
  EXPECT_DOUBLE_EQ(full.width, 16);
  // The ring size is the width taken up to an even number, at least 2: 3.2 gives 4 and 0.5 gives
  // 2. The pad is that size times the second argument, so 3.2 with 2 gives 8.
  EXPECT_EQ(border_ring_size(full.width), 16u);
  EXPECT_EQ(border_pad(full.width, 1), 16u);
  // Strength is on the 0 to 255 scale of a mask: 117.3 is 0.46 of 255, and the black style's 107.1
  // is 0.42.
  EXPECT_EQ(fixed_text(border_field_strength(full, false), 3), "117.300");
  EXPECT_DOUBLE_EQ(border_strokes(0.5, b).front().width, 8);
  EXPECT_EQ(border_ring_size(3.2), 4u);
  EXPECT_EQ(border_pad(3.2, 2), 8u);
  EXPECT_EQ(border_ring_size(0.5), 2u);
  b.borderStyle = "black";
  const BorderStroke dark = border_strokes(1, b).front();
  EXPECT_EQ(fixed_text(border_field_strength(dark, false), 3), "107.100");
  EXPECT_EQ(int(dark.red), 44);
  b.borderStyle = "watercolor";
  EXPECT_DOUBLE_EQ(border_field_strength(border_strokes(1, b).front(), true), 255);
  b.borderWidth = 0;
  EXPECT_TRUE(border_strokes(1, b).empty());
}

TEST(ClipBorder, WatercolorSizes) {
  // The field is worked out at a quarter of the size, 400x300 as 100x75. Each side is at least 64,
  // so 200x200 gives 64 and not 50.
  const WatercolorSizes s = watercolor_sizes(400, 300);
  EXPECT_EQ(s.w4, 100u);
  EXPECT_EQ(s.h4, 75u);
  EXPECT_EQ(s.r, 34u);
  EXPECT_EQ(std::vector<std::uint64_t>(s.blooms, s.blooms + 4), (std::vector<std::uint64_t>{68, 60, 49, 56}));
  const WatercolorSizes small = watercolor_sizes(200, 200);
  EXPECT_EQ(small.w4, 64u);
  EXPECT_EQ(small.h4, 64u);
}

TEST(ClipMotion, WebcamAnchorPaddingAndCropOffset) {
  struct Row {
    std::string position;
    double x, y;
  };
  // The anchor says where in the free space the camera sits, 0 for left or top and 1 for right or
  // bottom. A direction the name leaves out is 0.5.
  for (const Row& r : std::vector<Row>{{"bottom-right", 1, 1}, {"center", 0.5, 0.5}, {"top-left", 0, 0},
                                       {"left", 0, 0.5}, {"top", 0.5, 0}, {"right", 1, 0.5}}) {
    EXPECT_EQ(webcam_anchor(r.position), std::make_pair(r.x, r.y)) << r.position;
  }
  ExportDoc d;
  ExportValues v = geometry_values(d.doc);
  // The halves are separate fields and are not derived from the output size, so they have to be
  // set to match it.
  v.output_width = 1920;
  v.output_height = 1080;
  v.half_width = 960;
  v.half_height = 540;
  v.output_scale = 1;
  const json::Value padded = clip("c", "a1", 0, 1000000, {{"effects", {effect("background", {{"padding", 0.3}})}}});
  ClipValues c = video_values(padded);
  c.background = read_background_effect(padded);
  auto g = clip_geometry(v, c);
  apply_placement(v, c, *g);
  // The padding shrinks the bound and the expression by the same 0.6. They have to move together,
  // or the size worked out from the bound would no longer fit the picture.
  EXPECT_DOUBLE_EQ(g->largest_scale_x, 0.6);
  EXPECT_NE(g->scale_x.find(")*0.600000000)"), std::string::npos);

  const json::Value cam = clip("c", "a1", 0, 1000000, {{"effects", {effect("webcam", {{"size", 24}})}}});
  g = clip_geometry(v, video_values(cam));
  apply_placement(v, video_values(cam), *g);
  // Size 24 is a percentage: 1920 * 0.24 = 460.8. The limits of 936 leave 24 pixels to the edge of
  // the half width 960, so the centre may run from -705.6 to 705.6, and the anchor 1 takes the
  // right end. A camera too wide for both margins would turn the limits round, and is then centred
  // at 0.
  EXPECT_EQ(g->position_x, "(st(0,(460.800000000*(1)));st(1,-936.000000000+ld(0)/2);st(2,936.000000000-ld(0)/2);"
                           "if(gt(ld(1),ld(2)),0,ld(1)+(ld(2)-ld(1))*1.000000000))");
  EXPECT_FALSE(g->animated_scale);
  const json::Value unsized = clip("c", "a1", 0, 1000000, {{"effects", {effect("webcam", json::Value::object())}}});
  g = clip_geometry(v, video_values(unsized));
  apply_placement(v, video_values(unsized), *g);
  // A webcam effect without a size leaves the clip's own position alone.
  EXPECT_EQ(g->position_x, "(0.000000000)*1.000000000");
}

TEST(CompositingFilters, BlendGraphs) {
  const auto screen = blend_mode_graph("scene1", "v2", "x=0:y=0", "0.000000", "1.000000", "screen", "scene2");
  ASSERT_EQ(screen.size(), 10u);
  // Every label carries the output's name, so the graphs of several blended layers can sit in one
  // filter graph without a clash.
  for (const std::string& chain : screen) EXPECT_NE(chain.find("scene2-blend"), std::string::npos) << chain;
  EXPECT_EQ(screen[7], "[scene2-blend-bottom][scene2-blend-top]blend=all_mode=screen[scene2-blend-mixed]");
  // The enable window limits the blended layer to the clip's time, and eof_action=pass keeps the
  // scene running once the layer has ended.
  EXPECT_EQ(screen.back(), "[scene2-blend-backdrop][scene2-blend-layer]overlay=x=0:y=0:enable='between(t,0.000000,"
                           "1.000000)':eof_action=pass:shortest=0:format=gbrp[scene2]");
  const auto invert = blend_mode_graph("s", "v", "x=0:y=0", "0", "1", "invert-lightness", "o");
  ASSERT_EQ(invert.size(), 14u);
  // The inversion is built from plane filters alone, since geq works out an expression for each
  // pixel and is much slower.
  for (const std::string& chain : invert) EXPECT_EQ(chain.find("geq"), std::string::npos) << chain;
  EXPECT_EQ(invert[5], "[o-blend-turn2]shuffleplanes=2:0:1,split=2[o-blend-high2][o-blend-low2]");
  // lighten keeps the larger value and negate takes it from full scale, so on 8 bits a largest
  // channel of 200 leaves a headroom of 55. That amount is added back in the chain that makes the
  // mixed picture.
  EXPECT_EQ(invert[7], "[o-blend-high01][o-blend-high2]blend=all_mode=lighten:enable='between(t,0,1)',"
                       "negate=enable='between(t,0,1)'[o-blend-headroom]");
  EXPECT_EQ(invert[11], "[o-blend-lifted][o-blend-headroom]blend=all_mode=addition:enable='between(t,0,1)'"
                        "[o-blend-mixed]");
}

TEST(CompositingFilters, FootageOutlineAndMaskCentre) {
  EXPECT_FALSE(footage_outline_style("none"));
  // Style names are matched with their case, so Glass is no style and gives no outline.
  EXPECT_FALSE(footage_outline_style("Glass"));
  EXPECT_EQ(footage_outline_filter(std::nullopt, "v1"), "");
  const std::string soft = footage_outline_filter(footage_outline_style("soft"), "v1");
  // The black border of 2 gives erosion something dark to eat in from; without it a picture that
  // fills its frame would keep its outer edge. Two passes take off 2 pixels, and the crop restores
  // the size.
  EXPECT_NE(soft.find("pad=iw+4:ih+4:2:2:color=black,erosion,erosion,crop=iw-4:ih-4:2:2"), std::string::npos);
  EXPECT_NE(soft.find("lut=c0='val*0.35'"), std::string::npos);
  // Only the centre terms inside the mask's text are exchanged, so a mask written for the middle
  // of the frame follows a moved picture.
  EXPECT_EQ(place_mask_centre("X+0.5-W/2-((5)*(1))", "Y+0.5-H/2", "pow(abs(X+0.5-W/2),2)+pow(abs(Y+0.5-H/2),2)"),
            "pow(abs(X+0.5-W/2-((5)*(1))),2)+pow(abs(Y+0.5-H/2),2)");
  const auto [x, y] = mask_centre_expressions("if(lt(t,1.000000000),0,(t-1))", "0", "2", "3");
  // The time variable becomes the capital T that geq reads, while the t in the name lt is left
  // alone. The offset is then multiplied by the factor of its axis.
  EXPECT_EQ(x, "X+0.5-W/2-((if(lt(T,1.000000000),0,(T-1)))*(2))");
  EXPECT_EQ(y, "Y+0.5-H/2-((0)*(3))");
}

// Two linear keys half a second apart, so the sum of two such tracks changes evenly from the first
// pair of values to the second.
json::Value crop_keys(const std::string& property, double first, double second) {
  return json::Value{{"property", property},
                     {"keyframes", {{{"timeUs", 0}, {"value", first}, {"interpolation", "linear"}},
                                    {{"timeUs", 500000}, {"value", second}, {"interpolation", "linear"}}}}};
}

TEST(ClipVideoGeometry, CropFormChoice) {
  // The span is what the two insets leave, 1 - 0.1 - 0.2 = 0.7. Two halves leave nothing, which
  // gives no span instead of 0.
  EXPECT_NEAR(*crop_axis_span(nullptr, "cropLeft", "cropRight", 0.1, 0.2), 0.7, 1e-12);
  EXPECT_FALSE(crop_axis_span(nullptr, "cropLeft", "cropRight", 0.5, 0.5));
  ExportDoc d;
  d.asset("a1", "video", "/x.mp4");
  const ExportValues v = geometry_values(d.doc);
  // Names the route taken: A is a moving window of fixed size, B the per-pixel mask, C the plain
  // static crop.
  auto form = [&](json::Value tracks, bool zoom) {
    json::Value transform = effect("transform", json::Value::object());
    transform["keyframes"] = std::move(tracks);
    json::Value effects = json::Value::array({transform});
    if (zoom) effects.push_back(effect("zoom", {{"scale", 1}}));
    const json::Value c = clip("c", "a1", 0, 1000000, {{"effects", effects}});
    auto g = clip_geometry(v, video_values(c));
    EXPECT_TRUE(g.ok());
    if (!g->keyframed_crop_mask && g->crop_filter.rfind("format=rgba,crop=w=", 0) == 0) return 'A';
    return g->keyframed_crop_mask ? 'B' : 'C';
  };
  // The insets trade places and always add up to 0.2, so the window keeps its width of 0.8 and can
  // simply slide.
  const json::Value panning = json::Value::array({crop_keys("cropLeft", 0, 0.2), crop_keys("cropRight", 0.2, 0)});
  EXPECT_EQ(form(panning, false), 'A');
  // A zoom effect forces the mask even at scale 1, and so does a single moving edge, whose width
  // changes.
  EXPECT_EQ(form(panning, true), 'B');
  EXPECT_EQ(form(json::Value::array({crop_keys("cropLeft", 0, 0.2)}), false), 'B');
  // These insets also have a constant sum, 0.95, but the window left is only 0.05 wide, and the
  // mask is used.
  EXPECT_EQ(form(json::Value::array({crop_keys("cropLeft", 0, 0.5), crop_keys("cropRight", 0.95, 0.45)}), false), 'B');
  json::Value c = clip("c", "a1", 0, 1000000);
  json::Value transform = effect("transform", json::Value::object());
  transform["keyframes"] = panning;
  c["effects"] = json::Value::array({transform});
  ClipValues values = video_values(c);
  values.asset_width = 100;
  values.asset_height = 50;
  auto g = clip_geometry(v, values);
  // The fixed window is written in whole pixels of the footage: 100 * 0.8 = 80 wide and the full
  // height of 50.
  EXPECT_EQ(g->crop_filter.substr(0, g->crop_filter.find(":x=")), "format=rgba,crop=w=80:h=50");
  EXPECT_EQ(g->crop_width, "0.800000000");
}

}  // namespace
}  // namespace vexlo::nle::testing
