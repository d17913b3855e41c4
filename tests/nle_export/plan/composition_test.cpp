// The composition background folded into clips, the sequence zoom, and the
// frame background input of blurred cards.
#include <gtest/gtest.h>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/background_effect.h"
#include "vexlo/nle/export/plan/presentation_background.h"
#include "vexlo/nle/export/plan/zoom_expression.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::clip_in_side_by_side_composition;
using vexlo::nle::export_plan::read_presentation_background;
using vexlo::nle::export_plan::resolve_presentation_background_parameters;
using vexlo::nle::export_plan::zoom_scale_ceiling;

namespace {

// Builds a side-by-side composition that lists the clips c2 and x. A null background leaves the
// backgroundParameters key out altogether, which is how the first test sets up a composition
// without a background.
json::Value composition(json::Value background) {
  json::Value c{{"version", 1},
                {"layout", "side-by-side"},
                {"clipIds", {"c2", "x"}},
                {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}}};
  if (!background.is_null()) c["backgroundParameters"] = std::move(background);
  return c;
}

TEST(CompositionBackground, FoldedIntoEveryVideoClip) {
  ExportDoc d;
  // The clip's own frame effect is disabled and has values that differ from the expected result,
  // so any of them that survived the fold would show.
  json::Value off = effect("background", {{"enabled", false}, {"padding", 0.1}, {"backgroundBlur", 5}, {"radius", 30}});
  d.sequence({"v1", "au"}).track("v1", "video", {clip("c1", "a1", 0, 1000000, {{"effects", {off}}}), clip("c2", "a1", 0, 1000000)});
  d.track("au", "audio", {clip("c3", "a1", 0, 1000000)});
  d.seq()["presentationComposition"] = composition({{"backgroundType", "gradient"}, {"gradientAngle", 90}, {"other", 1}});
  const json::Value out = resolve_presentation_background_parameters(d.doc, "s1");
  const json::Value& first = out["tracks"]["v1"]["clips"][0]["effects"][0];
  EXPECT_EQ(first["enabled"], true);
  // The whole object is compared, so leftovers fail too: padding 0.1 and radius 30 become 0, while
  // backgroundBlur from the clip and the key named other from the composition must be gone.
  EXPECT_EQ(first["parameters"], json::Value({{"enabled", true}, {"padding", 0}, {"radius", 0}, {"shadow", 0},
                                              {"borderEnabled", false}, {"backgroundType", "gradient"},
                                              {"gradientAngle", 90}}));
  // The second clip starts without effects, so the fold has to add one, under a fixed id.
  const json::Value& appended = out["tracks"]["v1"]["clips"][1]["effects"][0];
  EXPECT_EQ(appended["id"], "__composition-background");
  EXPECT_EQ(appended["parameters"]["backgroundType"], "gradient");
  EXPECT_EQ(out["tracks"]["au"], d.doc["tracks"]["au"]);
  // Only c2 is in clipIds, yet c1 got the background above as well: membership in the composition
  // does not limit the fold.
  EXPECT_TRUE(clip_in_side_by_side_composition(d.seq(), d.doc["tracks"]["v1"]["clips"][1]));
  EXPECT_FALSE(clip_in_side_by_side_composition(d.seq(), d.doc["tracks"]["v1"]["clips"][0]));

  // No background parameters: none, even though a clip has a frame effect.
  d.seq()["presentationComposition"] = composition(nullptr);
  EXPECT_FALSE(read_presentation_background(d.doc, d.seq()));
  const json::Value plain = resolve_presentation_background_parameters(d.doc, "s1");
  // The clip's effect is still rewritten here: its type reads "sequence" and its blur of 5 drops
  // to 0.
  EXPECT_EQ(plain["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["backgroundType"], "sequence");
  EXPECT_EQ(plain["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["backgroundBlur"], 0);
}

TEST(SequenceZoom, FirstZoomOfTheVisibleVideoTracks) {
  ExportDoc d;
  json::Value zoom = effect("zoom", {{"scale", 1.5}, {"zoomStrength", 0.5}});
  // The keyframes peak at 3, above the static scale of 1.5. With strength 0.5 the ceiling is 1 +
  // (3 - 1) * 0.5 = 2.0, and the scale of 9 on the second track plays no part.
  zoom["keyframes"] = json::Value::array(
      {{{"property", "scale"}, {"keyframes", {{{"timeUs", 0}, {"value", 3}}, {{"timeUs", 1000}, {"value", 1}}}}}});
  json::Value later = effect("zoom", {{"scale", 9}});
  d.sequence({"v1", "v2"}).track("v1", "video", {clip("c1", "a1", 0, 1000000, {{"effects", {zoom}}})});
  d.track("v2", "video", {clip("c2", "a1", 0, 1000000, {{"effects", {later}}})});
  EXPECT_EQ(zoom_scale_ceiling(d.doc, d.seq()), 2.0);

  // Each step from here on builds on the document as the last one left it. Solo takes v1 out, so
  // the zoom on v2 counts, and without a zoomStrength its scale of 9 applies in full.
  d.doc["tracks"]["v2"]["solo"] = true;
  EXPECT_EQ(zoom_scale_ceiling(d.doc, d.seq()), 9.0);
  // The same sum would give 1 + (9 - 1) * 5 = 41, but the result stops at 10.
  d.doc["tracks"]["v2"]["clips"][0]["effects"][0]["parameters"]["zoomStrength"] = 5;
  EXPECT_EQ(zoom_scale_ceiling(d.doc, d.seq()), 10.0);
  // The hidden track is still soloed, so v1 does not come back in, and with no zoom left the
  // ceiling is 1.
  d.doc["tracks"]["v2"]["visible"] = false;
  EXPECT_EQ(zoom_scale_ceiling(d.doc, d.seq()), 1.0);
}

TEST(ExportPlanTracks, BlurredCardReadsItsMediaTwice) {
  const std::string media = media_clip();
  json::Value blur = effect("background", {{"backgroundType", "blur"}});
  json::Value loop = effect("custom", {{"role", "mediaLoop"}});
  ExportDoc d;
  d.sequence({"v1"}, 5000000).asset("a1", "video", media);
  d.track("v1", "video", {clip("c1", "a1", 0, 3000000, {{"effects", {blur, loop}}, {"sourceStartUs", 500000}})});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  // The order matters because ffmpeg applies input options to the next -i. Only the first input
  // loops, with -t ending the endless loop after 3 seconds; the second reads the same range once.
  const std::vector<std::string> expected{"-stream_loop", "-1", "-ss", "0.500000", "-t", "3.000000",
                                          "-protocol_whitelist", "file", "-i", "file:" + media,
                                          "-ss", "0.500000", "-t", "3.000000",
                                          "-protocol_whitelist", "file", "-i", "file:" + media};
  EXPECT_EQ(p->input_args, expected);
}

TEST(ExportPlanTracks, SoloCaptionTrackLeavesTheBackgroundAlone) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"cap", "v1"}).asset("a1", "video", media);
  // The soloed track has no clips, so nothing is drawn from it, and solo also silences v1: its
  // media must not even be opened as an input.
  d.track("cap", "caption", {}, {{"solo", true}});
  d.track("v1", "video", {clip("c1", "a1", 0, 1000000)});
  auto p = plan(d.doc);
  ASSERT_TRUE(p.ok()) << p.error().message;
  EXPECT_TRUE(p->input_args.empty());
  // Only the base colour remains, trimmed to 60 frames, which is 2 seconds at 30 frames per
  // second.
  EXPECT_EQ(p->filter_graph, "color=c=#203040:s=64x36:r=30/1:d=2.000000[base];[base]format=gbrp[canvas];"
                             "[canvas]trim=end_frame=60,setpts=PTS-STARTPTS[vout]");
}

}  // namespace
}  // namespace vexlo::nle::testing
