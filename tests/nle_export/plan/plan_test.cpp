// The plan's frame: values, background, track walk, inputs, assembly and the
// exact refusals.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/export_text.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::ExportPlanInputs;
using vexlo::nle::export_plan::FfmpegExportPlan;
using vexlo::nle::export_plan::frame_aligned_duration_us;
using vexlo::nle::export_plan::frame_rate_text;
using vexlo::nle::export_plan::make_plain_clip_chains;
using vexlo::nle::export_plan::plan_export_document;
using vexlo::nle::export_plan::seconds_text;
using vexlo::nle::export_plan::export_frame_count;
using vexlo::nle::export_plan::ExportOutputOverride;

namespace {

std::vector<std::string> slice(const std::vector<std::string>& args, std::size_t from, std::size_t n) {
  return std::vector<std::string>(args.begin() + from, args.begin() + from + n);
}

TEST(ExportTiming, FrameCountAndAlignedDuration) {
  struct Row {
    std::uint64_t duration, num, den, frames, aligned;
  };
  for (const Row& r : std::vector<Row>{{10000000, 30000, 1001, 300, 10010000},
                                       {10000000, 30, 1, 300, 10000000},
                                       {10010000, 30, 1, 301, 10033334},
                                       {1, 30, 1, 1, 33334},
                                       {1000000, 24000, 1001, 24, 1001000}}) {
    EXPECT_EQ(export_frame_count(r.duration, r.num, r.den), r.frames) << r.duration;
    EXPECT_EQ(frame_aligned_duration_us(r.duration, r.num, r.den), r.aligned) << r.duration;
  }
  EXPECT_EQ(seconds_text(frame_aligned_duration_us(10000000, 30000, 1001)), "10.010000");
  EXPECT_EQ(frame_rate_text(true, 0, 30, 1), "1/1");
  EXPECT_EQ(frame_rate_text(false, 0, 30000, 1001), "30000/1001");
}

// Export documents that skip validation reach the stages the validation
// would otherwise guard.
Result<FfmpegExportPlan> plan_raw(const json::Value& doc, ExportPlanInputs inputs = {}) {
  inputs.sequence_id = "s1";
  const auto chains = make_plain_clip_chains();
  return plan_export_document(doc, std::nullopt, inputs, *chains);
}

TEST(ExportPlanValues, RateBackgroundAndDurationTexts) {
  ExportDoc d;
  d.sequence({}, 10000000, 64, 36, 30000, 1001);
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->frame_rate, "30000/1001");
  // The background becomes the RGB canvas the layers are laid on, even with none.
  EXPECT_EQ(p->filter_graph, "color=c=#203040:s=64x36:r=30000/1001:d=10.010000[base];[base]format=gbrp[canvas];"
                             "[canvas]trim=end_frame=300,setpts=PTS-STARTPTS[vout]");
  EXPECT_EQ(p->duration_us, 10000000u);
  EXPECT_FALSE(p->audio_label);

  d.seq().erase("frameRate");
  d.seq()["background"] = "#1234";
  auto no_rate = plan_raw(d.doc);
  ASSERT_TRUE(no_rate.ok()) << no_rate.error().message;
  EXPECT_EQ(no_rate->frame_rate, "60/1");
  EXPECT_NE(no_rate->filter_graph.find("color=c=#000000:s=64x36:r=60/1:d=10.000000[base]"), std::string::npos);

  d.seq()["background"] = "#aAbBcC80";
  d.seq()["durationUs"] = 1;
  auto one = plan_raw(d.doc, inputs_for("s1", {true, 32, 18, 0}));
  ASSERT_TRUE(one.ok()) << one.error().message;
  EXPECT_EQ(one->frame_rate, "1/1");
  EXPECT_NE(one->filter_graph.find("color=c=#aAbBcC80:s=32x18:r=1/1:d=1.000000[base]"), std::string::npos);
  EXPECT_NE(one->filter_graph.find("trim=end_frame=1,"), std::string::npos);
}

TEST(ExportPlanRefusals, ExactTexts) {
  ExportDoc d;
  d.sequence({"v1"}).track("v1", "video", {});
  EXPECT_EQ(plan_error_text(d.doc, inputs_for("missing")), "Export sequence does not exist");
  EXPECT_EQ(plan_error_text(d.doc, inputs_for("s1", {true, 0, 36, 30})),
            "Export sequence dimensions or duration are invalid");
  d.seq()["durationUs"] = 0;
  EXPECT_EQ(plan_error_text(d.doc), "Export sequence dimensions or duration are invalid");
  d.seq()["durationUs"] = 2000000;

  ExportDoc raw = d;
  raw.doc["tracks"]["v1"]["clips"] = "none";
  auto bad_clips = plan_raw(raw.doc);
  ASSERT_FALSE(bad_clips.ok());
  EXPECT_EQ(bad_clips.error().message, "Export track v1 clips are invalid");
  raw.doc["tracks"]["v1"]["clips"] = json::Value::array({clip("c1", "a1", 0, 1000000, {{"assetId", 5}})});
  auto no_asset = plan_raw(raw.doc);
  ASSERT_FALSE(no_asset.ok());
  EXPECT_EQ(no_asset.error().message, "Export clip has no asset");
}

TEST(ExportPlanRefusals, OfflineAssets) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media).track("v1", "video", {clip("c1", "a1", 0, 1000000)});
  ASSERT_TRUE(plan(d.doc).ok());
  ExportDoc flagged = d;
  flagged.doc["assets"]["a1"]["offline"] = true;
  EXPECT_EQ(plan_error_text(flagged.doc), "Export asset a1 is offline");
  ExportDoc folder = d;
  folder.doc["assets"]["a1"]["location"]["path"] = scratch().string();
  EXPECT_EQ(plan_error_text(folder.doc), "Export asset a1 is offline");
  ExportDoc missing = d;
  missing.doc["assets"]["a1"]["location"]["path"] = (scratch() / "gone.mp4").string();
  EXPECT_EQ(plan_error_text(missing.doc), "Export asset a1 is offline");
  ExportDoc no_path = d;
  no_path.doc["assets"]["a1"]["location"]["path"] = 7;
  EXPECT_EQ(plan_error_text(no_path.doc), "Export asset a1 has no path");
}

TEST(ExportPlanRefusals, BlendModesAndVideoBackground) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media).asset("pic", "image", media);
  d.track("v1", "video", {clip("c1", "a1", 0, 1000000, {{"blendMode", "Screen"}})});
  EXPECT_EQ(plan_error_text(d.doc), "Unsupported clip blend mode: Screen");

  d.track("v1", "video", {});
  d.seq()["presentationComposition"] = json::Value{
      {"version", 1}, {"layout", "sequential"}, {"clipIds", {"x1", "x2"}},
      {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}},
      {"backgroundParameters", {{"backgroundType", "video"}, {"backgroundAssetId", "pic"}}}};
  EXPECT_EQ(plan_error_text(d.doc), "Custom video background asset must be a video");
  d.seq()["presentationComposition"]["backgroundParameters"]["backgroundAssetId"] = "nope";
  EXPECT_EQ(plan_error_text(d.doc, inputs_for("s1", {}, media)), "Custom video background asset is missing");
}

TEST(ExportPlanTracks, BottomTrackFirstAndHiddenClipsKeepInputNumbers) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"top", "middle", "bottom"}).asset("a1", "video", media);
  d.track("top", "video", {clip("t", "a1", 0, 1000000, {{"sourceStartUs", 300000}})});
  d.track("middle", "video", {clip("m", "a1", 0, 1000000, {{"sourceStartUs", 200000}})}, {{"visible", false}});
  d.track("bottom", "video", {clip("b", "a1", 0, 1000000, {{"sourceStartUs", 100000}})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // Each input is "-ss", start, "-t", length, then the file.
  ASSERT_EQ(p->input_args.size(), 24u);
  EXPECT_EQ(slice(p->input_args, 0, 2), (std::vector<std::string>{"-ss", "0.100000"}));
  EXPECT_EQ(slice(p->input_args, 8, 2), (std::vector<std::string>{"-ss", "0.200000"}));
  EXPECT_EQ(slice(p->input_args, 16, 2), (std::vector<std::string>{"-ss", "0.300000"}));
  // The hidden middle clip has its input 1 but no chain: top reads input 2.
  EXPECT_NE(p->filter_graph.find("[0:v]"), std::string::npos);
  EXPECT_EQ(p->filter_graph.find("[1:v]"), std::string::npos);
  EXPECT_NE(p->filter_graph.find("[2:v]"), std::string::npos);
  EXPECT_LT(p->filter_graph.find("[canvas][v0]overlay"), p->filter_graph.find("[scene0][v1]overlay"));
  EXPECT_NE(p->filter_graph.find("[scene1]trim=end_frame=60,"), std::string::npos);

  d.doc["tracks"]["bottom"]["solo"] = true;
  auto solo = plan(d.doc);
  ASSERT_TRUE(solo.ok());
  EXPECT_EQ(solo->input_args.size(), 8u);
}

TEST(ExportPlanInputs, NamesThatReadAsProtocolsStayFiles) {
  const stdfs::path folder = scratch() / "concat:subfile,,http:";
  stdfs::create_directories(folder);
  const stdfs::path media = folder / "x.mp4";
  stdfs::copy_file(media_clip(), media, stdfs::copy_options::overwrite_existing);
  ExportDoc d;
  d.sequence({"v1"}).asset("a1", "video", media.string(), {{"codec", "VP09"}, {"hasAlpha", true}});
  d.track("v1", "video", {clip("c1", "a1", 0, 1000000)});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(p->input_args, (std::vector<std::string>{"-ss", "0.000000", "-t", "1.000000", "-c:v", "libvpx-vp9",
                                                     "-protocol_whitelist", "file", "-i", "file:" + media.string()}));
}

TEST(ExportPlanInputs, LoopedAndImageClips) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1"}, 10000000).asset("a1", "video", media).asset("img", "image", media);
  json::Value loop = effect("custom", {{"role", "mediaLoop"}});
  d.track("v1", "video",
          {clip("c1", "a1", 0, 9000000, {{"sourceStartUs", 2000000}, {"sourceDurationUs", 9000000}, {"effects", {loop}}}),
           clip("c2", "img", 0, 3000000)});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_EQ(slice(p->input_args, 0, 6),
            (std::vector<std::string>{"-stream_loop", "-1", "-ss", "2.000000", "-t", "9.000000"}));
  EXPECT_EQ(slice(p->input_args, 10, 6), (std::vector<std::string>{"-loop", "1", "-framerate", "30/1", "-t", "3.000000"}));
}

// A sound clip's read starts up to a second before its in point, at the
// file's start without a seek below that, and its chain cuts it at the in
// point; a picture's read of the same placing seeks to the in point itself.
TEST(ExportPlanInputs, SoundIsReadFromBeforeItsInPoint) {
  const std::string media = media_clip();
  json::Value loop = effect("custom", {{"role", "mediaLoop"}});
  const struct {
    std::uint64_t source_start_us;
    json::Value extra;
    std::vector<std::string> args;
    const char* trim;
  } cases[] = {
      {0, json::Value::object(), {"-t", "1.000000"}, "[0:a]atrim=duration=1.000000,"},
      {1, json::Value::object(), {"-t", "1.000001"}, "[0:a]atrim=start=0.000001:duration=1.000000,"},
      {1'000'000, json::Value::object(), {"-t", "2.000000"}, "[0:a]atrim=start=1.000000:duration=1.000000,"},
      {2'500'000, json::Value::object(), {"-ss", "1.500000", "-t", "2.000000"},
       "[0:a]atrim=start=1.000000:duration=1.000000,"},
      {2'500'000, {{"effects", {loop}}},
       {"-stream_loop", "-1", "-ss", "1.500000", "-t", "2.000000"}, "[0:a]atrim=start=1.000000:duration=1.000000,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source_start_us);
    json::Value extra{{"sourceStartUs", c.source_start_us}};
    extra.merge_patch(c.extra);
    ExportDoc d;
    d.sequence({"v1", "au"}).asset("a1", "video", media);
    d.track("au", "audio", {clip("s", "a1", 0, 1000000, extra)});
    d.track("v1", "video", {clip("c", "a1", 0, 1000000, extra)});
    auto p = plan(d.doc);
    ASSERT_TRUE(p.ok()) << p.error().message;
    EXPECT_EQ(slice(p->input_args, 0, c.args.size()), c.args);
    EXPECT_EQ(slice(p->input_args, c.args.size(), 1), (std::vector<std::string>{"-protocol_whitelist"}));
    EXPECT_NE(p->filter_graph.find(c.trim), std::string::npos) << p->filter_graph;
    const std::size_t picture = c.args.size() + 4;
    const std::size_t looped = c.extra.contains("effects") ? 2 : 0;
    EXPECT_EQ(slice(p->input_args, picture + looped, 2),
              (std::vector<std::string>{"-ss", seconds_text(c.source_start_us)}));
  }
}

TEST(ExportPlanAssembly, MixTextsAndFadeColour) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1", "au"}, 10000000).asset("a1", "video", media);
  d.track("au", "audio", {clip("s1", "a1", 0, 2000000), clip("s2", "a1", 2000000, 2000000)});
  d.track("v1", "video", {clip("c1", "a1", 2000000, 3000000,
                               {{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 500000}, {"color", "#ff0000"}}},
                                {"transitionOut", {{"kind", "fade-color"}, {"durationUs", 3000000}, {"color", "red"}}}})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_NE(p->filter_graph.find("color=c=0xff0000:s=64x36:r=30/1:d=10.000000,format=rgba,fade=t=out:st=2.000000:"
                                 "d=0.500000:alpha=1[v1-fade-in]"),
            std::string::npos);
  EXPECT_NE(p->filter_graph.find("color=c=0x000000:s=64x36:r=30/1:d=10.000000,format=rgba,fade=t=in:st=2.000000:"
                                 "d=3.000000:alpha=1[v2-fade-out]"),
            std::string::npos);
  EXPECT_NE(p->filter_graph.find("[scene0][v1-fade-in]overlay=x='2*floor(trunc((W-w)/2+(0))/2)':"
                                 "y='2*floor(trunc((H-h)/2+(0))/2)':eval=frame:enable='between(t,2.000000,2.500000)'"
                                 ":eof_action=pass:shortest=0:format=gbrp[scene1]"),
            std::string::npos);
  EXPECT_NE(p->filter_graph.find("anullsrc=r=48000:cl=stereo,atrim=duration=10.100000[aout-pad];[a0][a1][aout-pad]"
                                 "amix=inputs=3:duration=longest:normalize=0,alimiter=limit=0.95:attack=5:release=50:"
                                 "latency=1,atrim=duration=10.000000[aout]"),
            std::string::npos);
  EXPECT_EQ(p->audio_label, "aout");
}

TEST(ExportPlanBackground, GlassBranchesFollowTheDrawingRule) {
  const std::string media = media_clip();
  json::Value glass = effect("background", {{"borderEnabled", true}, {"borderWidth", 8}, {"borderStyle", "liquid-glass"},
                                            {"backgroundType", "color"}, {"backgroundBlur", 2}});
  json::Value webcam = effect("webcam", json::Value::object());
  ExportDoc d;
  d.sequence({"v1"}, 2000000).asset("a1", "video", media);
  d.track("v1", "video",
          {clip("g1", "a1", 0, 500000, {{"effects", {glass}}}), clip("g2", "a1", 500000, 500000, {{"effects", {glass}}}),
           clip("w", "a1", 1000000, 500000, {{"effects", {glass, webcam}}})});
  d.seq()["presentationComposition"] = json::Value{
      {"version", 1}, {"layout", "sequential"}, {"clipIds", {"g1", "g2"}},
      {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}},
      {"backgroundParameters", {{"backgroundType", "color"}, {"color", "#336699"}, {"backgroundBlur", 2}}}};
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // Blur first, then the split: two glass clips, the webcam clip draws none.
  EXPECT_EQ(p->filter_graph.substr(0, p->filter_graph.find("[liquid-bg-1]") + 13),
            "color=c=#336699:s=64x36:r=30/1:d=2.000000[base_unblurred];[base_unblurred]gblur=sigma=6.000000:steps=2"
            "[base-liquid-source];[base-liquid-source]split=3[base][liquid-bg-0][liquid-bg-1]");
  EXPECT_EQ(p->filter_graph.find("liquid-bg-2"), std::string::npos);
}

// A preview's run for a late frame reads each clip's footage from one of
// its frames before the one shown, on the source's own frame grid, and puts
// that frame where the whole read would: a clip at 1 s from 0.5 s of its
// source, shown from 2 s (source 1.5 s, frame 45), reads from frame 44
// (1.466666 s, on its frame), which lands at 1.966667 s. Footage without a steady rate, a
// still and the sound are read whole. The scene is composed from the frame
// before the one shown (59), the frames before it never drawn.
TEST(ExportPlanValues, AReadFromALateFrameStartsNearIt) {
  ExportDoc d;
  d.sequence({"v1", "au"}, 4'000'000);
  d.asset("a", "video", media_clip(), {{"frameRate", {{"numerator", 30}, {"denominator", 1}}}});
  d.asset("vfr", "video", media_clip(), {{"frameRate", {{"numerator", 30}, {"denominator", 1}}}, {"variableFrameRate", true}});
  d.track("v1", "video",
          {clip("c", "a", 1'000'000, 2'000'000, {{"sourceStartUs", 500'000}}),
           clip("late", "vfr", 3'000'000, 1'000'000)});
  d.track("au", "audio", {clip("s", "a", 1'000'000, 2'000'000, {{"sourceStartUs", 500'000}})});
  ExportPlanInputs inputs = inputs_for("s1");
  auto whole = plan(d.doc, inputs);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  inputs.read_from_us = 2'000'000;
  auto late = plan(d.doc, inputs);
  ASSERT_TRUE(late.ok()) << late.error().message;
  const auto seeks = [](const FfmpegExportPlan& p) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i + 3 < p.input_args.size(); ++i)
      if (p.input_args[i] == "-ss") found.push_back(p.input_args[i + 1] + " " + p.input_args[i + 3]);
    return found;
  };
  // The sound first (the last track is laid first), read from the file's
  // start and cut at its in point by its chain, then the two clips.
  EXPECT_EQ(slice(whole->input_args, 0, 2), (std::vector<std::string>{"-t", "2.500000"}));
  EXPECT_EQ(slice(late->input_args, 0, 2), (std::vector<std::string>{"-t", "2.500000"}));
  EXPECT_EQ(seeks(*whole), (std::vector<std::string>{"0.500000 2.000000", "0.000000 1.000000"}));
  EXPECT_EQ(seeks(*late), (std::vector<std::string>{"1.466666 1.033334", "0.000000 1.000000"}));
  EXPECT_NE(whole->filter_graph.find("+1.000000/TB-0.001/TB"), std::string::npos) << whole->filter_graph;
  EXPECT_NE(late->filter_graph.find("+1.966667/TB-0.001/TB"), std::string::npos) << late->filter_graph;
  EXPECT_EQ(whole->first_frame, 0u);
  EXPECT_EQ(late->first_frame, 59u);
  EXPECT_NE(whole->filter_graph.find("[base]format=gbrp[canvas]"), std::string::npos) << whole->filter_graph;
  EXPECT_NE(late->filter_graph.find("[base]trim=start_frame=59,format=gbrp[canvas]"), std::string::npos) << late->filter_graph;
  EXPECT_NE(late->filter_graph.find("trim=end_frame=61,setpts=PTS-STARTPTS[vout]"), std::string::npos) << late->filter_graph;
  // A read from before a clip begins is the whole read.
  inputs.read_from_us = 900'000;
  auto early = plan(d.doc, inputs);
  ASSERT_TRUE(early.ok());
  EXPECT_EQ(seeks(*early), seeks(*whole));
}

// A paused preview's run wants a few frames alone: the clips that show in
// none of them are left out of its plan, picture and sound; those that
// reach two frames into them, on either side, are kept.
TEST(ExportPlanValues, AReadOfAFewFramesLeavesOutTheClipsItNeverShows) {
  ExportDoc d;
  d.sequence({"v1", "au"}, 6'000'000);
  d.asset("a", "video", media_clip(), {{"frameRate", {{"numerator", 30}, {"denominator", 1}}}});
  d.track("v1", "video",
          {clip("ended", "a", 0, 1'000'000), clip("before", "a", 1'000'000, 960'000), clip("shown", "a", 2'000'000, 1'000'000),
           clip("after", "a", 3'040'000, 1'000'000), clip("later", "a", 4'000'000, 1'000'000)});
  d.track("au", "audio", {clip("early-sound", "a", 0, 1'000'000), clip("sound", "a", 2'500'000, 1'000'000)});
  ExportPlanInputs inputs = inputs_for("s1");
  const auto inputs_of = [](const FfmpegExportPlan& p) {
    return std::count(p.input_args.begin(), p.input_args.end(), std::string("-i"));
  };
  auto whole = plan(d.doc, inputs);
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(inputs_of(*whole), 7);
  inputs.read_from_us = 2'000'000;
  inputs.read_until_us = 3'000'000;
  auto few = plan(d.doc, inputs);
  ASSERT_TRUE(few.ok()) << few.error().message;
  // "before" ends 40 ms before the first frame wanted and "after" begins 40
  // ms after the last: within two frames, so both are kept.
  EXPECT_EQ(inputs_of(*few), 4);
  EXPECT_NE(few->filter_graph.find("+3.040000/TB-0.001/TB"), std::string::npos) << few->filter_graph;
  EXPECT_EQ(few->filter_graph.find("+4.000000/TB-0.001/TB"), std::string::npos) << few->filter_graph;
  EXPECT_TRUE(few->audio_label.has_value());
}

// A preview's run reads each clip's footage at the size it is drawn at: a
// 640×360 recording drawn at a quarter of that is scaled to 160×90 before
// its first filter, and its own scale grows four times, so the picture
// lands as large as before. A clip drawn near its size, a cropped one and
// every export read the footage whole: the export's graph is the one it
// was without the setting.
TEST(ExportPlanValues, APreviewReadsFootageAtTheSizeItIsDrawnAt) {
  ExportDoc d;
  d.sequence({"v1"}, 2'000'000, 640, 360);
  d.asset("a", "video", media_clip(), {{"width", 640}, {"height", 360}});
  d.track("v1", "video", {clip("c", "a", 0, 1'000'000), clip("cropped", "a", 1'000'000, 1'000'000)});
  d.doc["tracks"]["v1"]["clips"][1]["crop"] = {{"top", 0.1}, {"right", 0}, {"bottom", 0}, {"left", 0}};
  const std::string read_scale = "scale=160:90:flags=lanczos+full_chroma_int+accurate_rnd,format=gbrap,";
  ExportPlanInputs inputs = inputs_for("s1", ExportOutputOverride{true, 160, 90, 30});
  auto exported = plan(d.doc, inputs);
  ASSERT_TRUE(exported.ok()) << exported.error().message;
  inputs.sources_at_drawn_size = true;
  auto previewed = plan(d.doc, inputs);
  ASSERT_TRUE(previewed.ok()) << previewed.error().message;
  EXPECT_EQ(exported->filter_graph.find(read_scale), std::string::npos) << exported->filter_graph;
  EXPECT_NE(previewed->filter_graph.find("[0:v]" + read_scale + "settb="), std::string::npos) << previewed->filter_graph;
  EXPECT_EQ(previewed->filter_graph.find("[1:v]" + read_scale), std::string::npos) << previewed->filter_graph;
  EXPECT_NE(exported->filter_graph.find("(clip(abs(1.000000000),0.01,32)*0.250000000)"), std::string::npos);
  EXPECT_NE(previewed->filter_graph.find("(clip(abs(1.000000000),0.01,32)*1.000000000)"), std::string::npos);
  // The same document at nearly its own size is read whole.
  inputs.output = ExportOutputOverride{true, 608, 342, 30};
  auto near = plan(d.doc, inputs);
  ASSERT_TRUE(near.ok()) << near.error().message;
  inputs.sources_at_drawn_size = false;
  EXPECT_EQ(near->filter_graph, plan(d.doc, inputs)->filter_graph);
}

}  // namespace
}  // namespace vexlo::nle::testing
