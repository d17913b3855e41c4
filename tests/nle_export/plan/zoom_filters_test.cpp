// Capture-content zoom: the zoompan filter in both forms and the sequence's
// zoom scale expression, run by real FFmpeg; the telemetry load and the clip
// rectangle reads; the zoom expression's choice of effect.
#include <gtest/gtest.h>

#include <cstring>

#include "../../core/tool_run.h"
#include "vexlo/nle/export/plan/capture_content.h"
#include "vexlo/nle/export/plan/clip_geometry.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle {

using vexlo::nle::capture_telemetry::clip_capture_telemetry_asset_id;
using vexlo::nle::capture_telemetry::kCaptureTelemetryLimit;
using vexlo::nle::capture_telemetry::load_capture_telemetry;
using vexlo::nle::export_plan::build_content_zoompan_filter;
using vexlo::nle::export_plan::clip_capture_content_rect;
using vexlo::nle::export_plan::effect_has_keyframe_track;
using vexlo::nle::export_plan::zoom_scale_expression;
using vexlo::nle::export_plan::zoom_window_filter;
using vexlo::nle::export_plan::zoompan_time_expr;

namespace {

using testing::run_tool;
using testing::scratch_dir;
using testing::spit;

json::Value parse(const char* text) { return json::Value::parse(text); }

// Runs `filter` over a 2 s test picture; FFmpeg must accept it and give
// every frame.
void expect_filter_runs(const std::string& filter, const std::string& name) {
  // The source gives 2 s at 30 frames a second, hence the 60 frames counted below; a filter that
  // dropped or doubled a frame would change that number.
  const auto dir = scratch_dir(name);
  spit(dir / "graph.txt", "testsrc=size=320x180:rate=30:duration=2," + filter + "[v]");
  auto run = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-filter_complex_script", (dir / "graph.txt").string(),
                       "-map", "[v]", "-f", "framemd5", "-"},
                      dir);
  ASSERT_EQ(run.exit_code, 0) << filter << "\n" << run.err;
  // At log level `error` FFmpeg prints nothing for a good graph, so text on stderr fails the test
  // even when the exit code is 0.
  EXPECT_TRUE(run.err.empty()) << run.err;
  std::size_t frames = 0;
  std::istringstream lines(run.out);
  // framemd5 writes header lines that start with # and then one line per frame, so the lines left
  // over are the frames.
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] != '#') ++frames;
  EXPECT_EQ(frames, 60u) << filter;
}

TEST(ContentZoompan, TimeRewrite) {
  // zoompan has no variable t; the input time is called in_time there. The rewrite takes t in two
  // places: as the first argument of lt( and after an opening parenthesis when a minus follows.
  EXPECT_EQ(zoompan_time_expr("if(lt(t,1.5),1,clip((t-1.5)/0.5,0,1))"),
            "if(lt(in_time,1.5),1,clip((in_time-1.5)/0.5,0,1))");
  // A leading t, sqrt(t), (t) and t as the second argument of lt stay as they are, so an
  // expression meant for this filter has to write its time as lt(t, or (t-.
  EXPECT_EQ(zoompan_time_expr("t+sqrt(t)*(t)+lt(x,t)-(t)"), "t+sqrt(t)*(t)+lt(x,t)-(t)");
  EXPECT_EQ(zoompan_time_expr("lt(t,lt(t,1))*(t-(t-2))"), "lt(in_time,lt(in_time,1))*(in_time-(in_time-2))");
}

TEST(ContentZoompan, ContentRelativeFormText) {
  // The first two texts of the rectangle are its centre, the last two its size. For x the focus
  // 0.5 becomes (0.5-0.4)/0.8+0.5 = 0.625 of the content; at zoom 2 the window's left edge is
  // 0.625-0.25 = 0.375, inside the limit of 1-1/2 = 0.5. At zoom 1 the limit is 0 and the window
  // cannot move.
  const std::string f = build_content_zoompan_filter({"0.4", "0.5", "0.8", "0.6"}, "if(lt(t,1),1,2)", "0.5",
                                                     "(t-1)", 640, 360, "30/1", "1.500000", true);
  EXPECT_EQ(f,
            "zoompan=z='if(lt(in_time,1),1,2)':x='clip(((0.5)-(0.4))/(0.8)+0.5-1/(2*zoom),0,1-1/zoom)*iw':"
            "y='clip((((in_time-1))-(0.5))/(0.6)+0.5-1/(2*zoom),0,1-1/zoom)*ih':d=1:s=640x360:fps=30/1,"
            "setpts=PTS-STARTPTS+1.500000/TB");
}

TEST(ContentZoompan, ClampedFormRewritesTheRectToo) {
  // Slot 0 holds the rectangle's centre and slot 1 the room the focus has on either side. At zoom
  // 2 that room is 0.8/2*(1-1/2) = 0.2: before 1 s the centre is 0.4, the focus 0.7 is held at 0.6
  // and the left edge is 0.6-0.4/2 = 0.4; afterwards the range is 0.3 to 0.7 and the edge is
  // 0.7-0.5/2 = 0.45.
  const std::string f = build_content_zoompan_filter({"if(lt(t,1),0.4,0.5)", "0.5", "0.8", "0.6"}, "2", "0.7", "0.3",
                                                     64, 36, "24", "0", false);
  EXPECT_EQ(f,
            "zoompan=z='2':x='(st(0,if(lt(in_time,1),0.4,0.5));st(1,(0.8)/2*(1-1/zoom));clip(0.7,ld(0)-ld(1),ld(0)+"
            "ld(1))-ld(0)/zoom)*iw':y='(st(0,0.5);st(1,(0.6)/2*(1-1/zoom));clip(0.3,ld(0)-ld(1),ld(0)+ld(1))-ld(0)/"
            "zoom)*ih':d=1:s=64x36:fps=24,setpts=PTS-STARTPTS+0/TB");
}

TEST(ContentZoompan, BothFormsRunInFfmpeg) {
  // The zoom is 1 until 0.5 s, rises to 2 at 1.5 s and stays there, and the centre jumps at 1 s,
  // so a 2 s picture takes both expressions through their branches.
  const std::string zoom = "if(lt(t,0.5),1,1+clip((t-0.5)/1,0,1))";
  const std::string cy = "if(lt(t,1),0.4,0.6)";
  expect_filter_runs(
      build_content_zoompan_filter({"0.5", "0.5", "0.8", "0.9"}, zoom, "0.5", cy, 320, 180, "30", "0", true),
      "relative");
  expect_filter_runs(build_content_zoompan_filter({"0.5", "if(lt(t,1),0.45,0.55)", "if(lt(t,1),0.8,0.6)", "0.9"},
                                                  zoom, "0.7", cy, 320, 180, "30", "0.5", false),
                     "clamped");
}

// A ramp whose every column holds its own number, magnified twice about
// its middle and then about a point the window is held back from: each
// output column shows the input position of its centre, between pixels,
// as the compositor samples it (a window cut on whole pixels would sit a
// quarter pixel off), and the zoom follows the frame's time.
TEST(ClipZoomWindow, TakesTheWindowBetweenPixelsAtTheFramesTime) {
  const auto dir = scratch_dir("zoom-window");
  // At 30 frames a second frame 3 lies near 0.1 s and frame 20 near 0.67 s, on either side of the
  // switch; the expected means come to 191.5 and 223.5.
  const std::string zoom = "if(lt(t,0.5),2,4)";
  // geq writes the column number X as brightness, and 256 columns just fill the range 0 to 255 of
  // a byte, so a pixel's value tells which input column it came from.
  spit(dir / "graph.txt", "nullsrc=size=256x16:rate=30:duration=1,format=gray,geq=lum='X'," +
                              zoom_window_filter({"0.5", "0.5", "1", "1"}, zoom, "0.9", "0.5", "(0+(in-1)*1/30)") +
                              ",format=gray[v]");
  auto run = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-filter_complex_script", (dir / "graph.txt").string(),
                       "-map", "[v]", "-f", "rawvideo", "-"},
                      dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  // Grey raw video is one byte a pixel. The size must be checked before mean_of, which indexes the
  // bytes without a bound of its own.
  ASSERT_EQ(run.out.size(), 30u * 256 * 16);
  // Averages row 8 of a frame from column `from` up to but not including `to`; the mean over many
  // columns evens out the rounding of single pixels.
  const auto mean_of = [&](std::size_t frame, std::size_t from, std::size_t to) {
    double sum = 0;
    // Without the cast a value of 128 or more would come out negative where char is signed.
    for (std::size_t k = from; k < to; ++k) sum += static_cast<unsigned char>(run.out[frame * 256 * 16 + 8 * 256 + k]);
    return sum / double(to - from);
  };
  // Zoom 2 about 0.9, held at 0.75: the window is [128, 256), column k
  // at 128 + (k + 0.5) / 2 - 0.5.
  EXPECT_NEAR(mean_of(3, 8, 248), 128 + (8 + 247) / 4.0 + 0.25 - 0.5, 0.15);
  // From 0.5 s zoom 4, the centre held at 0.875: window [192, 256).
  EXPECT_NEAR(mean_of(20, 8, 248), 192 + (8 + 247) / 8.0 + 0.125 - 0.5, 0.15);
}

// The scale lane runs straight from 1 at 0.5 s to 2 at 1.5 s. A null strength leaves
// `zoomStrength` out, which is how the default is tested.
json::Value zoom_effect(json::Value strength, bool enabled = true) {
  json::Value e = parse(R"({"id":"z","kind":"zoom","parameters":{},"keyframes":[{"property":"scale","keyframes":[
      {"timeUs":500000,"value":1,"interpolation":"linear"},{"timeUs":1500000,"value":2,"interpolation":"linear"}]}]})");
  e["enabled"] = enabled;
  if (!strength.is_null()) e["parameters"]["zoomStrength"] = strength;
  return e;
}

// `track_extra` is merged last, so it can replace "kind" as well as add "visible". The ids v1 and
// c1 are the ones that zoom_of's default list and the side-by-side case refer to.
json::Value document_with(json::Value effects, json::Value track_extra = json::Value::object()) {
  json::Value clip = {{"id", "c1"}, {"timelineStartUs", 0}, {"effects", std::move(effects)}};
  json::Value track = {{"kind", "video"}, {"clips", json::Value::array({clip})}};
  track.update(track_extra);
  return {{"tracks", {{"v1", track}}}};
}

std::string zoom_of(const json::Value& document, json::Value sequence = json::Value::object(),
                    json::Value ids = json::Value::array({"v1"})) {
  auto expr = zoom_scale_expression(document, sequence, ids);
  EXPECT_TRUE(expr.ok());
  return expr.ok() ? *expr : "";
}

TEST(ZoomScaleExpression, ChoosesTheFirstActiveZoom) {
  EXPECT_EQ(zoom_of(document_with(json::Value::array())), "1");
  // Strength is limited to 0..2: 5 becomes 2 and -1 becomes 0. It scales the distance from 1, so a
  // lane at 2 with strength 2 gives 1+(2-1)*2 = 3 and a result of 1/3.
  const std::string strong = zoom_of(document_with(json::Value::array({zoom_effect(5)})));
  EXPECT_TRUE(strong.starts_with("(1/clip(((1+((if(lt(t,0.500000000)")) << strong;
  EXPECT_TRUE(strong.ends_with(")-1)*2.000000000)),1,10))")) << strong;
  EXPECT_TRUE(zoom_of(document_with(json::Value::array({zoom_effect(-1)}))).ends_with("*0.000000000)),1,10))"));
  EXPECT_TRUE(zoom_of(document_with(json::Value::array({zoom_effect(nullptr)}))).ends_with("*1.000000000)),1,10))"));
  // A strength given as text is read as absent, so "2" yields the default 1 and not 2.
  EXPECT_TRUE(zoom_of(document_with(json::Value::array({zoom_effect("2")}))).ends_with("*1.000000000)),1,10))"));
  // A disabled zoom is passed over for the next one.
  EXPECT_TRUE(zoom_of(document_with(json::Value::array({zoom_effect(2, false), zoom_effect(0.5)})))
                  .ends_with("*0.500000000)),1,10))"));
  // Hidden tracks, other kinds and side-by-side clips are passed over.
  EXPECT_EQ(zoom_of(document_with(json::Value::array({zoom_effect(1)}), {{"visible", false}})), "1");
  EXPECT_EQ(zoom_of(document_with(json::Value::array({zoom_effect(1)}), {{"kind", "audio"}})), "1");
  // Text in "visible" is not the boolean false, so this track still takes part.
  EXPECT_NE(zoom_of(document_with(json::Value::array({zoom_effect(1)}), {{"visible", "no"}})), "1");
  EXPECT_EQ(zoom_of(document_with(json::Value::array({zoom_effect(1)})),
                    parse(R"({"presentationComposition":{"layout":"side-by-side","clipIds":["x","c1"]}})")),
            "1");
}

TEST(ZoomScaleExpression, SoloTrackHidesOthers) {
  // v2 has no clips, yet its solo flag alone silences v1. Once v2 is out of the id list the flag
  // has no effect, and the number 7 in that list is passed over.
  json::Value doc = document_with(json::Value::array({zoom_effect(1)}));
  doc["tracks"]["v2"] = {{"kind", "video"}, {"solo", true}, {"clips", json::Value::array()}};
  EXPECT_EQ(zoom_of(doc, json::Value::object(), json::Value::array({"v1", "v2"})), "1");
  EXPECT_NE(zoom_of(doc, json::Value::object(), json::Value::array({"v1", 7})), "1");
}

// 1 / clamp(scale, 1, 10) sampled by FFmpeg's own evaluator, 1000 times a
// second: 1 until the zoom starts, 1/1.5 halfway, 1/2 at its end.
TEST(ZoomScaleExpression, FfmpegEvaluatesTheInverseZoom) {
  const std::string expr = zoom_of(document_with(json::Value::array({zoom_effect(1)})));
  const auto dir = scratch_dir("zoom-expr");
  // aevalsrc calls the time t, so the expression goes in as built; at 1000 samples a second the
  // sample index is the time in milliseconds.
  auto run = run_tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "aevalsrc='" + expr + "':d=2:s=1000", "-f", "f32le", "-c:a", "pcm_f32le", "-"},
                      dir);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(run.out.size(), 2000u * sizeof(float));
  // Copies the bytes with memcpy, because reading them through a float pointer would break the
  // language's aliasing rules.
  auto at = [&](std::size_t ms) {
    float v = 0;
    std::memcpy(&v, run.out.data() + ms * sizeof(float), sizeof(float));
    return v;
  };
  EXPECT_NEAR(at(100), 1.0, 1e-6);
  EXPECT_NEAR(at(1000), 1 / 1.5, 1e-6);
  EXPECT_NEAR(at(1800), 0.5, 1e-6);
  expect_filter_runs("scale=w=320:h=180,crop=w='iw*" + expr + "':h='ih*" + expr + "':x=0:y=0:exact=1", "zoom-crop");
}

TEST(EffectKeyframeTrack, MatchesNonEmptyTracksOfTheExactProperty) {
  const json::Value e = parse(R"({"keyframes":[{"property":"scaleX","keyframes":[]},7,
      {"property":"rotation","keyframes":[{"timeUs":0,"value":1}]},{"property":"ScaleY","keyframes":[{}]}]})");
  // A lane without keys counts as no track, the number 7 in the list is passed over, and names are
  // compared with case, so ScaleY does not answer for scaleY.
  EXPECT_FALSE(effect_has_keyframe_track(&e, "scaleX"));
  EXPECT_TRUE(effect_has_keyframe_track(&e, "rotation"));
  EXPECT_FALSE(effect_has_keyframe_track(&e, "scaleY"));
  EXPECT_FALSE(effect_has_keyframe_track(nullptr, "rotation"));
  // The parsed temporary lives until the end of the full expression, so the pointer into it holds
  // for the call.
  EXPECT_FALSE(effect_has_keyframe_track(&*parse(R"({"keyframes":{}})").begin(), "rotation"));
}

TEST(CaptureContent, ClipRectangle) {
  EXPECT_EQ(clip_capture_content_rect(parse(R"({"_captureContent":{"left":0.1,"top":0.2,"width":0.5,"height":1}})"))
                .width,
            0.5);
  // Height is missing, so the numbers that are present are dropped too and the whole picture is
  // used, rather than a mix of both.
  const CaptureContentRect whole = clip_capture_content_rect(parse(R"({"_captureContent":{"left":0.1,"top":0.2,"width":0.5}})"));
  EXPECT_EQ(whole.left, 0);
  EXPECT_EQ(whole.width, 1);
  EXPECT_EQ(clip_capture_content_rect(parse(R"({"_captureContent":"x"})")).height, 1);
}

TEST(CaptureContent, TelemetryAssetOfAClip) {
  const json::Value doc = parse(R"({"assets":{"a":{"captureTelemetryAssetId":"t1"},"b":{}}})");
  // The asset's own telemetry id is used where there is one. Asset b has none, so the effects are
  // tried in order: the one without parameters and the one with the number 5 are passed over, and
  // the text t2 is taken.
  EXPECT_EQ(clip_capture_telemetry_asset_id(doc, parse(R"({"assetId":"a"})")), "t1");
  EXPECT_EQ(clip_capture_telemetry_asset_id(
                doc, parse(R"({"assetId":"b","effects":[{},{"parameters":{"telemetryAssetId":5}},
                               {"parameters":{"telemetryAssetId":"t2"}}]})")),
            "t2");
  EXPECT_EQ(clip_capture_telemetry_asset_id(doc, parse(R"({"assetId":"zz"})")), std::nullopt);
}

TEST(CaptureContent, LoadsEachFileOnceAndPassesOverMissing) {
  const auto dir = scratch_dir("telemetry");
  spit(dir / "t.json", R"({"cursorSamples":[{"timeMs":1,"x":2,"y":3,"visible":true}],"clicks":[]})");
  json::Value doc = parse(R"({"assets":{
      "t1":{"kind":"telemetry","location":{"path":""}},
      "gone":{"kind":"telemetry","location":{"path":"/nonexistent/t.json"}},
      "vid":{"kind":"video","location":{"path":""}}},
    "tracks":{"a":{"clips":[{"effects":[{"parameters":{"telemetryAssetId":"t1"}}]}]},
              "b":{"clips":[{"effects":[{"parameters":{"telemetryAssetId":"t1"}}]},
                            {"effects":[{"parameters":{"telemetryAssetId":"gone"}}]},
                            {"effects":[{"parameters":{"telemetryAssetId":"vid"}}]}]},
              "c":{}}})");
  doc["assets"]["t1"]["location"]["path"] = (dir / "t.json").string();
  // vid points at a readable telemetry file, so its kind alone keeps it out of the map. t1 is
  // named by two clips and must still give one entry.
  doc["assets"]["vid"]["location"]["path"] = (dir / "t.json").string();
  auto map = load_capture_telemetry(doc);
  ASSERT_TRUE(map.ok()) << map.error().message;
  ASSERT_EQ(map->size(), 1u);
  EXPECT_EQ(map->at("t1").cursorSamples.size(), 1u);
  EXPECT_TRUE(load_capture_telemetry(parse(R"({"tracks":[]})"))->empty());
  EXPECT_TRUE(load_capture_telemetry(parse(R"({})"))->empty());

  // An absent file is passed over, but one that is there and does not parse fails the whole load.
  spit(dir / "t.json", "{\"clicks\":}");
  auto bad = load_capture_telemetry(doc);
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().message.starts_with("Parse capture telemetry: ")) << bad.error().message;
}

TEST(CaptureContent, SizeLimitIsExact) {
  const auto dir = scratch_dir("telemetry-limit");
  const std::string path = (dir / "big.json").string();
  {
    // An empty object followed by spaces is still valid JSON, so at exactly the limit neither size
    // nor syntax refuses it.
    std::string bytes(kCaptureTelemetryLimit, ' ');
    bytes[0] = '{';
    bytes[1] = '}';
    spit(path, bytes);
  }
  json::Value doc = parse(R"({"assets":{"t":{"kind":"telemetry","location":{}}},
                              "tracks":{"a":{"clips":[{"effects":[{"parameters":{"telemetryAssetId":"t"}}]}]}}})");
  doc["assets"]["t"]["location"]["path"] = path;
  auto exact = load_capture_telemetry(doc);
  EXPECT_TRUE(exact.ok()) << exact.error().message;
  {
    // The stream is flushed and closed at the end of this block, so the next load meets a file one
    // byte over the limit.
    std::ofstream grow(path, std::ios::binary | std::ios::app);
    grow << ' ';
  }
  auto over = load_capture_telemetry(doc);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message, "Capture telemetry exceeds the 128 MiB safety limit");
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace vexlo::nle
