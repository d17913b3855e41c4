// The export worker as the exporting side meets it: the real program started
// with the worker switch and a request file, its standard-error lines, its
// exit code and the MP4 it leaves, read back with ffprobe.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/mp4_finalize.h"

namespace vexlo::nle::testing {

using vexlo::media_probe::inspect_media_source_file;
using vexlo::nle::export_render::AuxiliarySource;
using vexlo::nle::export_render::finalize_compositor_mp4;
using vexlo::nle::export_render::resolve_compositor_export_plan;

namespace {

const char* kSwitch = "--vexlo-d3d11-export-worker";

std::string output_path(const std::string& name) { return (scratch() / name).string(); }

struct Refusal {
  std::string name;
  std::string request_text;  // written as the request file unless empty
  std::string expected_prefix;
  std::string expected_part;
  std::size_t stage_lines;
};

TEST(ExportWorker, RefusesBadRequestsBeforeRendering) {
  const std::string media = media_clip();
  json::Value good = json::Value::object();
  good["document"] = single_clip_doc(media, 1000000).doc;
  good["sequenceId"] = "s1";
  good["videoOutput"] = output_path("refused.mp4");
  good["width"] = 64;
  good["height"] = 36;
  good["fps"] = 30;
  good["quality"] = "fast";
  json::Value no_quality = good;
  no_quality.erase("quality");
  json::Value negative_width = good;
  negative_width["width"] = -2;
  json::Value unknown_sequence = good;
  unknown_sequence["sequenceId"] = "nope";
  json::Value zero_fps = good;
  zero_fps["fps"] = 0;
  json::Value zero_width = good;
  zero_width["width"] = 0;
  std::string repeated = json::to_compact(good);
  repeated.insert(1, "\"quality\":\"fast\",");

  const std::vector<Refusal> table{
      {"bad-json.json", "{\"document\":", "parse D3D11 worker request: ", "", 1},
      {"no-quality.json", json::to_compact(no_quality), "parse D3D11 worker request: ", "missing field `quality`", 1},
      {"negative-width.json", json::to_compact(negative_width), "parse D3D11 worker request: ", "integer `-2`", 1},
      {"repeated.json", repeated, "parse D3D11 worker request: ", "duplicate field `quality`", 1},
      {"top-array.json", "[]", "parse D3D11 worker request: ", "struct D3d11ExportWorkerRequest", 1},
      {"unknown-sequence.json", json::to_compact(unknown_sequence),
       "resolve D3D11 worker source: D3D11 v1 sequence is missing", "", 2},
      {"zero-fps.json", json::to_compact(zero_fps), "Compositor output raster or frame rate is invalid", "", 4},
      {"zero-width.json", json::to_compact(zero_width), "Compositor output raster or frame rate is invalid", "", 4},
  };
  for (const Refusal& r : table) {
    SCOPED_TRACE(r.name);
    const std::string path = (scratch() / r.name).string();
    write_export_text(path, r.request_text);
    const WorkerRun run = run_worker({kSwitch, path});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error().rfind(r.expected_prefix, 0), 0u) << run.error();
    EXPECT_NE(run.error().find(r.expected_part), std::string::npos) << run.error();
    ASSERT_EQ(run.stages().size(), r.stage_lines);
    EXPECT_EQ(run.lines.back().rfind("worker_error=", 0), 0u);
    EXPECT_FALSE(stdfs::exists(output_path("refused.mp4")));
    EXPECT_FALSE(stdfs::exists(output_path("refused.mp4.partial")));
  }
}

TEST(ExportWorker, UnreadableRequestsAreReadErrors) {
  const std::string huge = (scratch() / "huge.json").string();
  {
    // Sparse: the size alone must refuse it, nothing is read.
    std::ofstream(huge).close();
    stdfs::resize_file(huge, 300ull * 1024 * 1024);
  }
  for (const std::string& path : {(scratch() / "absent.json").string(), huge}) {
    const WorkerRun run = run_worker({kSwitch, path});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error().rfind("read D3D11 worker request: ", 0), 0u) << run.error();
    EXPECT_EQ(run.stages(), std::vector<std::string>{"worker_stage=read-request"});
  }
  stdfs::remove(huge);
}

// Frame counts and exact sample times: sorted presentation times step by
// floor(n·10^7/fps) and the track ends at exactly ten times the duration.
struct TimingCase {
  std::uint64_t duration_us;
  std::uint32_t fps;
  std::size_t frames;
};

TEST(ExportWorker, EncodesEveryFrameAtItsExactTime) {
  const std::string media = media_clip();
  for (const TimingCase& c : std::vector<TimingCase>{{1, 30, 1}, {1000000, 30, 30}, {1000017, 60, 61}}) {
    SCOPED_TRACE(c.duration_us);
    const std::string out = output_path("timing-" + std::to_string(c.duration_us) + ".mp4");
    const std::string request = write_request("timing.json", single_clip_doc(media, c.duration_us).doc, out, 64, 36, c.fps);
    const WorkerRun run = run_worker({kSwitch, request});
    ASSERT_EQ(run.exit_code, 0) << run.error();
    const std::vector<long long> times = packet_times(out);
    ASSERT_EQ(times.size(), c.frames);
    for (std::size_t n = 0; n < times.size(); ++n)
      EXPECT_EQ(times[n], static_cast<long long>(n * 10000000ull / c.fps));
    EXPECT_EQ(probe_stream(out, "duration_ts"), "duration_ts=" + std::to_string(c.duration_us * 10) + "\n");
    std::size_t progress = 0;
    for (const std::string& line : run.lines) progress += line.rfind("out_time_us=", 0) == 0;
    EXPECT_EQ(progress, c.frames);
    EXPECT_EQ(run.lines.back(), "worker_stage=render-returned success=true");
  }
  // At 30 fps the durations run 333333, 333333, 333334.
  const std::vector<long long> times = packet_times(output_path("timing-1000000.mp4"));
  EXPECT_EQ(times[1] - times[0], 333333);
  EXPECT_EQ(times[2] - times[1], 333333);
  EXPECT_EQ(times[3] - times[2], 333334);
}

// A recording whose track narrows its picture to a clean aperture (FFmpeg's
// QuickTime muxer writes one for uncompressed video) ends the export when
// its segment is prepared, before any frame is encoded.
TEST(ExportWorker, ACleanApertureEndsTheExportAtSlotPreparation) {
  const std::string media = (scratch() / "aperture-64x36.mov").string();
  run_command("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x36:r=30:d=1 -c:v v210 '" + media + "'");
  const std::string out = output_path("aperture.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("aperture.json", single_clip_doc(media, 500000).doc, out,
                                                           64, 36, 30)});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.error(), "D3D11 v1 does not implement non-default source aperture metadata");
  const std::vector<std::string> stages = run.stages();
  EXPECT_NE(std::find(stages.begin(), stages.end(),
                      "worker_stage=prepare-layer index=0 scene_time_us=0 source=" + media),
            stages.end());
  for (const std::string& line : stages) EXPECT_FALSE(line.starts_with("worker_stage=encode ")) << line;
  EXPECT_EQ(stages.back(), "worker_stage=render-returned success=false");
  EXPECT_FALSE(stdfs::exists(out));
}

// The export log tells where each segment was prepared, its decoder opened
// and every seek it made: a clip that starts two seconds into its recording
// is prepared at its first frame and seeks there once, half a second early.
TEST(ExportWorker, TheLogTellsSlotPreparationDecoderAndSeeks) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1"}, 200000, 64, 36);
  d.asset("a1", "video", media, {{"width", 64}, {"height", 36}, {"codec", "h264"}});
  json::Value c = clip("c1", "a1", 0, 200000);
  c["sourceStartUs"] = 2000000;
  d.track("v1", "video", {c});
  const std::string out = output_path("stages.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("stages.json", d.doc, out, 64, 36, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  std::vector<std::string> decoding;
  for (const std::string& line : run.stages())
    for (const char* kind : {"worker_stage=prepare-", "worker_stage=decode ", "worker_stage=seek "})
      if (line.starts_with(kind) && line.find("prepare-cursor") == std::string::npos) decoding.push_back(line);
  ASSERT_GE(decoding.size(), 5u);
  EXPECT_EQ(decoding[0], "worker_stage=prepare-layer index=0 scene_time_us=0 source=" + media);
  EXPECT_EQ(decoding[1], "worker_stage=prepare-decoder source=" + media + " source_start_us=2000000");
  EXPECT_EQ(decoding[2], "worker_stage=decode scene_time_us=0 source_time_us=2000000");
  // Half a second before the target, measured from the first frame's time
  // (the recording's first frame is at 0).
  EXPECT_EQ(decoding[3], "worker_stage=seek source_time_us=2000000 absolute_time_100ns=15000050");
  std::size_t seeks = 0, prepared = 0;
  for (const std::string& line : decoding) {
    seeks += line.starts_with("worker_stage=seek ");
    prepared += line.starts_with("worker_stage=prepare-layer ");
  }
  EXPECT_EQ(seeks, 1u) << "the frames after the first are read forward";
  EXPECT_EQ(prepared, 1u);
  // Each frame ends with its captions, conversion and encoding, named by frame.
  const std::vector<std::string> stages = run.stages();
  const auto captions = std::find(stages.begin(), stages.end(), "worker_stage=captions frame=1 scene_time_us=33333");
  ASSERT_NE(captions, stages.end());
  ASSERT_GE(stages.end() - captions, 3);
  EXPECT_EQ(captions[1], "worker_stage=convert frame=1");
  EXPECT_EQ(captions[2], "worker_stage=encode frame=1");
}

// A person matte's mask is decoded with the segment: two seconds into the
// clip it seeks half a second early and reads forward; a mask of another
// size than its asset says is refused by its own decoder.
TEST(ExportWorker, TheMatteMaskSeeksAheadAndKeepsItsAuthoredSize) {
  const auto document = [](std::uint64_t mask_width, std::uint64_t mask_height) {
    ExportDoc d;
    d.sequence({"v1"}, 300000, 64, 36);
    d.asset("a1", "video", media_clip(), {{"width", 64}, {"height", 36}, {"codec", "h264"}});
    d.asset("m1", "video", mask_clip(),
            {{"width", mask_width}, {"height", mask_height}, {"durationUs", 4000000}, {"codec", "h264"}});
    json::Value c = clip("c1", "a1", 0, 300000);
    c["sourceStartUs"] = 2000000;
    c["effects"] = json::Value::array({effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"},
                                                         {"feather", 0}, {"choke", 0}, {"invert", false}})});
    d.track("v1", "video", {c});
    return d;
  };
  struct Case {
    std::uint64_t width, height;
    const char* refusal;  // nothing: exported
  };
  for (const Case& k : {Case{64, 36, nullptr}, Case{32, 18, "auxiliary decode size 64x36 does not match authored 32x18"}}) {
    SCOPED_TRACE(k.width);
    const std::string out = output_path("matte-" + std::to_string(k.width) + ".mp4");
    const WorkerRun run = run_worker({kSwitch, write_request("matte.json", document(k.width, k.height).doc, out, 64, 36, 30)});
    if (k.refusal == nullptr) {
      EXPECT_EQ(run.exit_code, 0) << run.error();
      // The matted frame: the mask's black left half takes the picture
      // away, its white right half keeps it.
      const std::string rgb = frame_rgb(out, 0);
      ASSERT_EQ(rgb.size(), 64u * 36 * 3);
      const auto luma = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 64 + x) * 3;
        return int(static_cast<unsigned char>(rgb[i])) + static_cast<unsigned char>(rgb[i + 1]) +
               static_cast<unsigned char>(rgb[i + 2]);
      };
      EXPECT_NE(luma(8, 18), luma(56, 18));
    } else {
      EXPECT_NE(run.exit_code, 0);
      EXPECT_NE(run.error().find(k.refusal), std::string::npos) << run.error();
    }
  }
}

TEST(ExportWorker, WritesTaggedH264AndPlacesTheRecordingOnTheBackground) {
  // A red 32×18 recording on a 64×36 canvas whose background is #203040:
  // unscaled, it covers the middle quarter.
  const std::string media = solid_recording("red-32x18.mp4", "red", 32, 18, 1);
  ExportDoc d = single_clip_doc(media, 500000);
  d.doc["assets"]["a1"]["width"] = 32;
  d.doc["assets"]["a1"]["height"] = 18;
  const std::string out = output_path("placed.mp4");
  json::Value doc = d.doc;
  const std::string request = write_request("placed.json", doc, out, 128, 72, 30, "balanced");
  const WorkerRun run = run_worker({kSwitch, request});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const std::vector<std::string> stages = run.stages();
  ASSERT_GE(stages.size(), 3u);
  EXPECT_EQ(stages[2], "worker_stage=initialize-render 128x72 fps=30 quality=balanced");
  EXPECT_EQ(stages.back(), "worker_stage=render-returned success=true");
  const std::string tags = probe_stream(out,
                                        "codec_name,codec_tag_string,width,height,sample_aspect_ratio,r_frame_rate,"
                                        "color_range,color_space,color_transfer,color_primaries,chroma_location,"
                                        "field_order,time_base");
  for (const char* expected : {"codec_name=h264", "codec_tag_string=avc1", "width=128", "height=72",
                               "sample_aspect_ratio=1:1", "r_frame_rate=30/1", "color_range=tv", "color_space=bt709",
                               "color_transfer=bt709", "color_primaries=bt709", "chroma_location=left",
                               "field_order=progressive", "time_base=1/10000000"})
    EXPECT_NE(tags.find(expected), std::string::npos) << expected << "\n" << tags;
  // The first frame as RGB: a corner shows the background, the centre red.
  const std::string rgb = capture_output("ffmpeg -v error -i '" + out + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 128u * 72 * 3);
  const auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]); };
  EXPECT_NEAR(at(4, 4, 0), 0x20, 4);
  EXPECT_NEAR(at(4, 4, 1), 0x30, 4);
  EXPECT_NEAR(at(4, 4, 2), 0x40, 4);
  EXPECT_NEAR(at(64, 36, 0), 254, 6);
  EXPECT_NEAR(at(64, 36, 1), 0, 6);
  EXPECT_NEAR(at(20, 36, 0), 0x20, 4);  // left of the 64-pixel-wide picture
  EXPECT_NEAR(at(40, 36, 0), 254, 6);   // inside it
}

TEST(ExportWorker, DrawsTheCardOnItsGradientAndImageOverlaysAboveIt) {
  // A red recording filling the 64×36 canvas, shrunk by a padding of 0.1
  // onto a green-to-blue gradient, with a half-transparent white 16×16
  // still above it on its own track.
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  const std::string still = (scratch() / "white-half.png").string();
  run_command("ffmpeg -v error -y -f lavfi -i color=c=0xffffff80:s=16x16,format=rgba -frames:v 1 '" + still + "'");
  ExportDoc d;
  d.sequence({"o1", "v1"}, 500000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  d.asset("i1", "image", still, {{"width", 16}, {"height", 16}});
  json::Value card = clip("c1", "a1", 0, 500000);
  card["effects"].push_back(effect("background", {{"backgroundType", "gradient"},
                                                  {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                                                  {"padding", 0.1},
                                                  {"radius", 0}}));
  d.track("v1", "video", {card});
  d.track("o1", "overlay", {clip("k1", "i1", 0, 500000)});
  const std::string out = output_path("card.mp4");
  const std::string request = write_request("card.json", d.doc, out, 128, 72, 30);
  const WorkerRun run = run_worker({kSwitch, request});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const std::string rgb = capture_output("ffmpeg -v error -i '" + out + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 128u * 72 * 3);
  const auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]); };
  // Left edge green, right edge blue: the gradient runs at angle 0.
  EXPECT_GT(at(1, 36, 1), 200);
  EXPECT_LT(at(1, 36, 2), 40);
  EXPECT_GT(at(126, 36, 2), 200);
  EXPECT_LT(at(126, 36, 1), 40);
  // The card is 0.8 of the output, centred: red from x = 12 to 115.
  EXPECT_NEAR(at(20, 36, 0), 254, 8);
  EXPECT_NEAR(at(20, 36, 1), 0, 8);
  EXPECT_GT(at(6, 36, 1), 150);
  // The still (32×32 on the output) lightens the middle to half white.
  EXPECT_NEAR(at(64, 36, 0), 255, 8);
  EXPECT_NEAR(at(64, 36, 1), 128, 10);
  EXPECT_NEAR(at(64, 36, 2), 128, 10);
  EXPECT_NEAR(at(64, 60, 1), 0, 8);  // below the still, the card again
}

std::string refusal_of(const json::Value& document) {
  auto plan = resolve_compositor_export_plan(document, "s1");
  return plan.ok() ? std::string("<accepted>") : plan.error().message;
}

// A webcam recording whose left half is blue and right half green, as a
// webcam asset with the fingerprint of its file.

TEST(ExportWorker, DrawsThePlainWebcamMirroredOverTheRecording) {
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  const std::string cam = two_colour_webcam();
  ExportDoc d;
  d.sequence({"w1", "v1"}, 500000);
  d.asset("a1", "video", media, {{"codec", "h264"}});
  d.asset("cam", "webcam", cam, webcam_asset(cam));
  d.track("v1", "video", {clip("c1", "a1", 0, 500000)});
  json::Value webcam = clip("wc", "cam", 0, 500000);
  webcam["effects"].push_back(effect("webcam", {{"size", 50}, {"aspectRatio", 1}, {"margin", 0}, {"radius", 0},
                                                {"shadow", 0}, {"position", "bottom-right"}, {"mirror", true}}));
  d.track("w1", "overlay", {webcam});
  const std::string out = output_path("webcam.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("webcam.json", d.doc, out, 128, 72, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const std::string rgb = capture_output("ffmpeg -v error -i '" + out + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(rgb.size(), 128u * 72 * 3);
  const auto at = [&](int x, int y, int c) { return static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]); };
  // 32 canvas pixels wide in the bottom-right corner (64 on the output),
  // mirrored: the source's green right half shows on the left.
  EXPECT_GT(at(72, 40, 1), 100);
  EXPECT_LT(at(72, 40, 0), 40);
  EXPECT_GT(at(120, 40, 2), 200);
  EXPECT_LT(at(120, 40, 0), 40);
  EXPECT_GT(at(30, 40, 0), 200);  // the recording beside it
  EXPECT_GT(at(100, 3, 0), 200);  // and above it

  // Footage other than none, a changed file and a second webcam clip are
  // refused before any frame.
  ExportDoc glass = d;
  glass.doc["tracks"]["w1"]["clips"][0]["effects"][0]["parameters"]["footage"] = "glass";
  EXPECT_EQ(refusal_of(glass.doc), "D3D11 webcam Soft/Glass footage awaits strict Program Monitor parity");
  ExportDoc changed = d;
  changed.doc["assets"]["cam"]["fingerprint"]["byteLength"] = 7;
  EXPECT_EQ(refusal_of(changed.doc), "D3D11 auxiliary video changed after the asset revision was authored");
  ExportDoc two = d;
  two.doc["tracks"]["w1"]["clips"].push_back(clip("wc2", "cam", 0, 500000));
  EXPECT_EQ(refusal_of(two.doc), "D3D11 auxiliary route supports one webcam clip only");
  // The webcam stacked under the recording is not the chain the route draws;
  // one that starts later is not in the first frame and not missed there.
  ExportDoc under = d;
  under.seq()["trackIds"] = json::Value::array({"v1", "w1"});
  EXPECT_EQ(refusal_of(under.doc), "D3D11 auxiliary layer order differs from the proven GPU chain");
  ExportDoc later = d;
  later.doc["tracks"]["w1"]["clips"][0]["timelineStartUs"] = 250000;
  later.doc["tracks"]["w1"]["clips"][0]["durationUs"] = 250000;
  EXPECT_EQ(refusal_of(later.doc), "<accepted>");
  // A webcam that may carry transparency, by its probe or as a motion
  // render, is refused: its decoder reads colour only.
  for (const char* key : {"hasAlpha", "motion"}) {
    SCOPED_TRACE(key);
    ExportDoc transparent = d;
    transparent.doc["assets"]["cam"][key] = std::string(key) == "hasAlpha" ? json::Value(true) : json::Value::object();
    EXPECT_EQ(refusal_of(transparent.doc),
              "transparent (alpha) video such as motion graphics is not supported by Vaderaziz yet");
  }
  ExportDoc opaque = d;
  opaque.doc["assets"]["cam"]["hasAlpha"] = false;
  opaque.doc["assets"]["cam"]["motion"] = nullptr;
  EXPECT_EQ(refusal_of(opaque.doc), "<accepted>");
  // The webcam's own decoder, opened with the segment, tells its refusals
  // as an auxiliary video's.
  const std::string turned = (scratch() / "webcam-turned.mp4").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -i '" + cam + "' -c copy -metadata:s:v rotate=90 '" + turned + "'"), 0);
  struct Refused {
    const char* name;
    std::function<void(ExportDoc&)> change;
    const char* told;
  };
  for (const Refused& r : std::vector<Refused>{
           {"authored larger than the file",
            [](ExportDoc& e) {
              e.doc["assets"]["cam"]["width"] = 48;
              e.doc["assets"]["cam"]["height"] = 48;
            },
            "auxiliary decode size 32x32 does not match authored 48x48"},
           {"turned by its metadata",
            [&](ExportDoc& e) {
              e.doc["assets"]["cam"] = d.doc["assets"]["cam"];
              e.doc["assets"]["cam"]["location"]["path"] = turned;
              const json::Value facts = webcam_asset(turned);
              e.doc["assets"]["cam"]["fingerprint"] = facts["fingerprint"];
            },
            "D3D11 auxiliary route does not implement rotated source metadata"}}) {
    SCOPED_TRACE(r.name);
    ExportDoc e = d;
    r.change(e);
    const std::string refused_out = output_path("webcam-refused.mp4");
    const WorkerRun refused = run_worker({kSwitch, write_request("webcam-refused.json", e.doc, refused_out, 128, 72, 30)});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.error().find(r.told), std::string::npos) << refused.error();
  }
}

TEST(ExportWorker, StandsTheCardOnABackgroundVideoThatNoClipTimes) {
  // A 48×36 yellow-and-cyan video named only by the card's background
  // effect: it plays from the start, cut to cover the 16:9 frame, looping
  // over its own 0.2 s through the 0.5 s sequence.
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  const std::string video = (scratch() / "yellow-cyan.mp4").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -filter_complex 'color=yellow:s=24x36:r=30:d=0.2[y];"
                        "color=cyan:s=24x36:r=30:d=0.2[c];[y][c]hstack' -c:v libx264 -pix_fmt yuv420p '" +
                        video + "'"),
            0);
  const auto facts = inspect_media_source_file(video);
  ASSERT_TRUE(facts.ok());
  const auto document = [&](double blur) {
    ExportDoc d = single_clip_doc(media, 500000);
    d.asset("bgv", "video", video,
            {{"codec", "h264"}, {"width", 48}, {"height", 36}, {"durationUs", 200000},
             {"fingerprint", {{"byteLength", facts->byte_length}, {"partialSha256", facts->partial_sha256}}}});
    d.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(
        effect("background", {{"backgroundType", "video"}, {"backgroundAssetId", "bgv"}, {"backgroundBlur", blur},
                              {"padding", 0.25}, {"radius", 0}}));
    return d.doc;
  };
  const auto plan = resolve_compositor_export_plan(document(0), "s1");
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  ASSERT_EQ(plan->auxiliarySources.size(), 1u);
  const AuxiliarySource& source = plan->auxiliarySources[0];
  EXPECT_EQ(source.clipId, "__vexlo-background-bgv");
  EXPECT_TRUE(source.background);
  EXPECT_FALSE(source.fromClip);
  EXPECT_TRUE(source.loop);
  EXPECT_EQ(source.loopPeriodUs, 200000u);
  EXPECT_EQ(source.durationUs, 500000u);
  const auto at = [](const std::string& rgb, int x, int y, int c) {
    return int(static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]));
  };
  const std::string out = output_path("video-background.mp4");
  WorkerRun run = run_worker({kSwitch, write_request("video-background.json", document(0), out, 128, 72, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  EXPECT_EQ(packet_times(out).size(), 15u);
  for (int n : {0, 9}) {  // 0 and 300 ms, in the video's second round
    SCOPED_TRACE(n);
    const std::string rgb = frame_rgb(out, n);
    ASSERT_EQ(rgb.size(), 128u * 72 * 3);
    EXPECT_GT(at(rgb, 1, 1, 0), 220);  // yellow left
    EXPECT_LT(at(rgb, 1, 1, 2), 40);
    EXPECT_LT(at(rgb, 126, 70, 0), 40);  // cyan right
    EXPECT_GT(at(rgb, 126, 70, 2), 220);
    EXPECT_GT(at(rgb, 60, 5, 0), 220);  // still yellow beside the halves' edge
    EXPECT_GT(at(rgb, 64, 36, 0), 220);  // the red card
    EXPECT_LT(at(rgb, 64, 36, 1), 40);
  }
  run = run_worker({kSwitch, write_request("video-background-blur.json", document(2), out, 128, 72, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const std::string blurred = frame_rgb(out, 0);
  ASSERT_EQ(blurred.size(), 128u * 72 * 3);
  EXPECT_LT(at(blurred, 60, 5, 0), 220);  // the halves run into each other
  EXPECT_GT(at(blurred, 60, 5, 2), 40);
  EXPECT_GT(at(blurred, 1, 36, 0), 220);

  json::Value nameless = document(0);
  nameless["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["backgroundAssetId"] = "";
  EXPECT_EQ(refusal_of(nameless), "D3D11 video background requires an asset id");
  json::Value two = document(0);
  two["tracks"]["v1"]["clips"][0]["effects"].push_back(two["tracks"]["v1"]["clips"][0]["effects"][0]);
  EXPECT_EQ(refusal_of(two), "D3D11 auxiliary route supports one video background only");
  json::Value timeless = document(0);
  timeless["assets"]["bgv"].erase("durationUs");
  EXPECT_EQ(refusal_of(timeless), "D3D11 video background asset duration is invalid");
  json::Value webcam_kind = document(0);
  webcam_kind["assets"]["bgv"]["kind"] = "webcam";
  EXPECT_EQ(refusal_of(webcam_kind), "D3D11 auxiliary BackgroundVideo asset must be video");
}

TEST(ExportWorker, DecodesTheAlphaOfVp9AndProResSources) {
  // Red at half opacity over the sequence's #203040: the alpha layer of a
  // VP9 WebM (read by libvpx) and of ProRes 4444 both reach the frame.
  struct Case {
    std::string name, codec, encode;
  };
  for (const Case& c : std::vector<Case>{
           {"alpha.webm", "vp9", "-c:v libvpx-vp9 -pix_fmt yuva420p -auto-alt-ref 0 -b:v 0 -crf 10"},
           {"alpha.mov", "prores", "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le"}}) {
    SCOPED_TRACE(c.name);
    const std::string media = (scratch() / c.name).string();
    ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i 'color=c=red@0.5:s=64x36:r=30:d=1,format=yuva444p' " +
                          c.encode + " '" + media + "'"),
              0);
    ExportDoc d = single_clip_doc(media, 300000);
    d.doc["assets"]["a1"]["codec"] = c.codec;
    d.doc["assets"]["a1"]["hasAlpha"] = true;
    d.doc["assets"]["a1"]["frameRate"] = {{"numerator", 30}, {"denominator", 1}};
    const std::string out = output_path(c.name + ".mp4");
    const WorkerRun run = run_worker({kSwitch, write_request(c.name + ".json", d.doc, out, 64, 36, 30)});
    ASSERT_EQ(run.exit_code, 0) << run.error();
    EXPECT_EQ(packet_times(out).size(), 9u);
    const std::string rgb = frame_rgb(out, 4);
    ASSERT_EQ(rgb.size(), 64u * 36 * 3);
    const auto at = [&](int x, int y, int ch) { return int(static_cast<unsigned char>(rgb[(y * 64 + x) * 3 + ch])); };
    // 255 × 0.5 + 0x20 × 0.5 and so on, give or take the two encodings.
    EXPECT_NEAR(at(32, 18, 0), 144, 12);
    EXPECT_NEAR(at(32, 18, 1), 24, 12);
    EXPECT_NEAR(at(32, 18, 2), 32, 12);
  }
}

TEST(ExportWorker, StandsTheCardOnAStillImageCutToCoverTheFrame) {
  // A 48×36 picture, a magenta band over yellow and cyan halves: on the 16:9
  // output its top and bottom eighths are cut away, so no magenta shows.
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  const std::string still = (scratch() / "yellow-cyan.png").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -filter_complex 'color=magenta:s=48x4:d=1[m];color=yellow:s=24x32:d=1[y];"
                        "color=cyan:s=24x32:d=1[c];[y][c]hstack[b];[m][b]vstack,format=rgb24' -frames:v 1 '" +
                        still + "'"),
            0);
  const auto facts = inspect_media_source_file(still);
  ASSERT_TRUE(facts.ok());
  const auto document = [&](double blur, const std::string& digest) {
    ExportDoc d = single_clip_doc(media, 300000);
    d.asset("bg", "image", still,
            {{"width", 48}, {"height", 36},
             {"fingerprint", {{"byteLength", facts->byte_length}, {"partialSha256", digest}}}});
    d.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(
        effect("background", {{"backgroundType", "image"}, {"backgroundAssetId", "bg"}, {"backgroundBlur", blur},
                              {"padding", 0.25}, {"radius", 0}}));
    return d.doc;
  };
  const auto render = [&](const std::string& name, const json::Value& doc) {
    const std::string out = output_path(name + ".mp4");
    const WorkerRun run = run_worker({kSwitch, write_request(name + ".json", doc, out, 128, 72, 30)});
    EXPECT_EQ(run.exit_code, 0) << run.error();
    return frame_rgb(out, 0);
  };
  // The digest is compared without regard to letter case.
  std::string upper = facts->partial_sha256;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  const std::string sharp = render("still", document(0, upper));
  ASSERT_EQ(sharp.size(), 128u * 72 * 3);
  const auto at = [](const std::string& rgb, int x, int y, int c) {
    return int(static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]));
  };
  for (int y : {1, 70}) {
    EXPECT_GT(at(sharp, 1, y, 0), 230);  // yellow on the left, top to bottom
    EXPECT_GT(at(sharp, 1, y, 1), 230);
    EXPECT_LT(at(sharp, 1, y, 2), 30);
    EXPECT_LT(at(sharp, 126, y, 0), 30);  // cyan on the right
    EXPECT_GT(at(sharp, 126, y, 2), 230);
  }
  EXPECT_GT(at(sharp, 60, 5, 0), 230);  // beside the edge of the halves, still yellow
  EXPECT_GT(at(sharp, 64, 36, 0), 230);  // the red card in the middle
  EXPECT_LT(at(sharp, 64, 36, 1), 30);
  // Blurred (sigma 2 × 3 × 2 = 12 output pixels) the halves run into each
  // other near their edge, and stay pure far from it.
  const std::string blurred = render("still-blur", document(2, facts->partial_sha256));
  ASSERT_EQ(blurred.size(), 128u * 72 * 3);
  EXPECT_GT(at(blurred, 60, 5, 0), 60);
  EXPECT_LT(at(blurred, 60, 5, 0), 220);
  EXPECT_GT(at(blurred, 60, 5, 2), 40);
  EXPECT_GT(at(blurred, 1, 36, 0), 230);

  // A file whose content is not the one the project described is refused
  // when it is loaded; the plan itself refuses a missing fingerprint and a
  // blur above 8.
  const std::string out = output_path("still-changed.mp4");
  const WorkerRun changed = run_worker({kSwitch, write_request("still-changed.json", document(0, std::string(64, 'a')), out, 128, 72, 30)});
  EXPECT_EQ(changed.exit_code, 1);
  EXPECT_NE(changed.error().find("D3D11 static image source changed after the project asset revision was authored"),
            std::string::npos)
      << changed.error();
  EXPECT_EQ(refusal_of(document(0, "")), "D3D11 static image background fingerprint is missing");
  EXPECT_EQ(refusal_of(document(8.0001, facts->partial_sha256)), "D3D11 static image background blur is invalid");
  json::Value preset = document(0, facts->partial_sha256);
  preset["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["backgroundValue"] = "preset-image:35";
  EXPECT_EQ(refusal_of(preset), "D3D11 image background preset 35 does not exist");
  preset["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["backgroundValue"] = "preset-image:x";
  EXPECT_EQ(refusal_of(preset), "<accepted>");  // not a preset: the owned asset
}

TEST(ExportWorker, BurnsInTheCaptionPicturesWithTheirAnimation) {
  // Over a blue recording: a white caption for the first half second, then
  // a green one fading in (180 ms) and out (120 ms) in the second.
  const std::string media = solid_recording("blue-64x36.mp4", "blue", 64, 36, 1);
  ExportDoc d = single_clip_doc(media, 1000000);
  d.doc["_captionRasters"] = {caption_raster(0, 500000, "none", {8, 8, 32, 16}, {255, 255, 255}),
                              caption_raster(500000, 1000000, "fade", {80, 40, 32, 16}, {0, 255, 0})};
  const std::string out = output_path("captions.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("captions.json", d.doc, out, 128, 72, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  EXPECT_EQ(packet_times(out).size(), 30u);
  const std::string all =
      capture_output("ffmpeg -v error -i '" + out + "' -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(all.size(), 30u * 128 * 72 * 3);
  const auto at = [&](int n, int x, int y, int c) {
    return int(static_cast<unsigned char>(all[((std::size_t(n) * 72 + y) * 128 + x) * 3 + c]));
  };
  for (int n : {0, 14}) {  // 0 and 466,667 µs: white in its place, blue elsewhere
    SCOPED_TRACE(n);
    for (int c = 0; c < 3; ++c) EXPECT_GT(at(n, 24, 16, c), 235);
    EXPECT_LT(at(n, 96, 48, 1), 30);
    EXPECT_GT(at(n, 96, 48, 2), 220);
  }
  // 533,333 µs: 33 ms into the green one's entry, about a fifth opaque.
  EXPECT_NEAR(at(16, 96, 48, 1), 255 * 33333 / 180000, 20);
  EXPECT_LT(at(16, 24, 16, 0), 30);  // the white one is gone
  // 733,333 µs: fully there.
  EXPECT_GT(at(22, 96, 48, 1), 220);
  EXPECT_LT(at(22, 96, 48, 2), 30);
  // 966,667 µs: 33 ms before its end, a quarter of the way into the exit.
  EXPECT_NEAR(at(29, 96, 48, 1), 255 * 33333 / 120000, 20);

  // Seventeen at once are refused before any frame.
  ExportDoc crowded = d;
  crowded.doc["_captionRasters"] = json::Value::array();
  for (int i = 0; i < 17; ++i)
    crowded.doc["_captionRasters"].push_back(caption_raster(0, 500000, "none", {8, 8, 4, 4}, {255, 255, 255}));
  const WorkerRun refused = run_worker({kSwitch, write_request("crowded.json", crowded.doc, out, 128, 72, 30)});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.error(),
            "resolve D3D11 worker source: Vaderaziz supports at most 16 simultaneous caption layers");
}

TEST(ExportWorker, TheFinishedExportCarriesTheSequencesMixedSound) {
  // The worker renders the picture only; the parent's finalisation mixes the
  // audio track's two clips (the second 6 dB down, placed at 0.4 s) into it.
  const std::string media = media_clip();
  const std::string tone = (scratch() / "tone-880.wav").string();
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i sine=f=880:d=3 -ar 44100 '" + tone + "'"), 0);
  ExportDoc d = single_clip_doc(media, 1000000);
  d.seq()["trackIds"] = {"v1", "au"};
  d.asset("snd", "audio", tone);
  d.track("au", "audio", {clip("s1", "snd", 0, 300000, {{"sourceStartUs", 1500000}}),
                          clip("s2", "snd", 400000, 600000, {{"audio", {{"gainDb", -6}}}})});
  const std::string video = output_path("sound.d3d11-video-only.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("sound.json", d.doc, video, 64, 36, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const auto plan = resolve_compositor_export_plan(d.doc, "s1");
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  ASSERT_EQ(plan->audioInputs.size(), 2u);
  const std::string out = output_path("sound.mp4");
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> pid{0};
  const Status finished = finalize_compositor_mp4(*plan, video, out, cancel, pid);
  ASSERT_TRUE(finished.ok()) << finished.error().message;
  EXPECT_EQ(packet_times(out).size(), 30u);
  const std::string audio = capture_output("ffprobe -v error -select_streams a:0 -show_entries "
                                           "stream=codec_name,sample_rate,duration -of default=nw=1 '" + out + "'");
  EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
  EXPECT_NE(audio.find("duration=1.000000"), std::string::npos) << audio;
  // Loudness by tenth of a second: the tone, silence from 0.3 to 0.4 s, then
  // the tone 6 dB down.
  const std::string pcm = capture_output("ffmpeg -v error -i '" + out + "' -f s16le -ac 1 -ar 48000 -");
  ASSERT_GE(pcm.size(), 48000u * 2);
  const auto rms = [&](double from, double to) {
    double sum = 0;
    const auto a = std::size_t(from * 48000), b = std::size_t(to * 48000);
    for (std::size_t i = a; i < b; ++i) {
      std::int16_t v;
      std::memcpy(&v, pcm.data() + i * 2, 2);
      sum += double(v) * v;
    }
    return std::sqrt(sum / double(b - a));
  };
  const double first = rms(0.05, 0.25), gap = rms(0.32, 0.38), second = rms(0.5, 0.9);
  EXPECT_GT(first, 1000);
  EXPECT_LT(gap, first / 50);
  EXPECT_NEAR(20 * std::log10(second / first), -6, 1);
  EXPECT_FALSE(stdfs::exists(video));
}

TEST(ExportWorker, DrawsTheExactCursorFromItsFirstAppearanceWithClickRings) {
  // The pointer rests in the middle of a red recording, hidden for the first
  // 200 ms; a left click at 100 ms on the left quarter draws a green ring.
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  json::Value telemetry{{"cursorSamples", json::Value::array()},
                        {"clicks", {{{"timeMs", 100}, {"x", 0.25}, {"y", 0.5}, {"button", "left"}}}},
                        {"captureSegments", json::Value::array()}};
  for (int ms = 0; ms <= 600; ms += 20)
    telemetry["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.5}, {"y", 0.5}, {"visible", ms >= 200}});
  const stdfs::path telemetry_path = scratch() / "cursor-telemetry.json";
  write_export_text(telemetry_path, json::to_compact(telemetry));
  ExportDoc d = single_clip_doc(media, 500000);
  d.asset("t1", "telemetry", telemetry_path.string());
  json::Value& c1 = d.doc["tracks"]["v1"]["clips"][0];
  c1["effects"].push_back(effect("cursor", {{"telemetryAssetId", "t1"},
                                            {"style", "vexlo"},
                                            {"scale", 0.5},
                                            {"smoothing", 0},
                                            {"motionBlur", 0}}));
  c1["effects"].push_back(effect("click", {{"clicksEnabled", true}, {"style", "ring"}, {"color", "#00ff00"}}));
  const std::string out = output_path("cursor.mp4");
  const WorkerRun run = run_worker({kSwitch, write_request("cursor.json", d.doc, out, 128, 72, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const auto at = [](const std::string& rgb, int x, int y, int c) {
    return static_cast<unsigned char>(rgb[(y * 128 + x) * 3 + c]);
  };
  // One output pixel per shape unit: the arrow's body lies right of and
  // below the hotspot at (64, 36).
  const std::string hidden = frame_rgb(out, 0), shown = frame_rgb(out, 12);
  ASSERT_EQ(hidden.size(), 128u * 72 * 3);
  ASSERT_EQ(shown.size(), 128u * 72 * 3);
  EXPECT_GT(at(hidden, 66, 44, 0), 200);
  EXPECT_LT(at(hidden, 66, 44, 1), 60);
  // The house arrow's light fill over the red recording.
  EXPECT_GT(at(shown, 66, 44, 1), 180);
  EXPECT_GT(at(shown, 66, 44, 2), 180);
  EXPECT_GT(at(shown, 50, 44, 0), 200);  // left of the pointer: the recording
  // The ring around (32, 36), fading 300 ms after the click; rings are
  // drawn only on frames that show the pointer.
  const auto greenest = [&](const std::string& rgb) {
    int green = 0;
    for (int y = 8; y < 64; ++y)
      for (int x = 4; x < 60; ++x) green = std::max<int>(green, at(rgb, x, y, 1));
    return green;
  };
  EXPECT_GT(greenest(shown), 60);
  EXPECT_LT(greenest(frame_rgb(out, 4)), 20);
  // A style without a raster is refused before any frame.
  c1["effects"][0]["parameters"]["style"] = "ring";
  EXPECT_EQ(refusal_of(d.doc), "D3D11 cursor configuration has no exact native raster contract");
}

TEST(ExportWorker, AppliesSourceFiltersToTheRecording) {
  // The test picture with its left half pixelated, against the same export
  // without the filter: only the left half differs.
  const std::string media = media_clip();
  ExportDoc plain = single_clip_doc(media, 200000);
  ExportDoc filtered = plain;
  filtered.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(json::Value{
      {"id", "f1"},
      {"kind", "custom"},
      {"enabled", true},
      {"parameters", {{"role", "sourceFilter"}, {"version", 1}, {"filters", R"([["pixelate",0,0,0.5,1,80]])"}}},
      {"keyframes", json::Value::array()}});
  const std::string a = output_path("unfiltered.mp4"), b = output_path("filtered.mp4");
  ASSERT_EQ(run_worker({kSwitch, write_request("unfiltered.json", plain.doc, a, 64, 36, 30)}).exit_code, 0);
  const WorkerRun run = run_worker({kSwitch, write_request("filtered.json", filtered.doc, b, 64, 36, 30)});
  ASSERT_EQ(run.exit_code, 0) << run.error();
  const std::string pa = frame_rgb(a, 0), pb = frame_rgb(b, 0);
  ASSERT_EQ(pa.size(), 64u * 36 * 3);
  ASSERT_EQ(pb.size(), pa.size());
  double left = 0, right = 0;
  for (int y = 0; y < 36; ++y)
    for (int x = 0; x < 64; ++x)
      for (int c = 0; c < 3; ++c) {
        const std::size_t i = std::size_t((y * 64 + x) * 3 + c);
        const double d = std::abs(int(static_cast<unsigned char>(pa[i])) - int(static_cast<unsigned char>(pb[i])));
        (x < 30 ? left : right) += x < 30 || x >= 34 ? d : 0;
      }
  EXPECT_GT(left / (30 * 36 * 3), 6);
  EXPECT_LT(right / (30 * 36 * 3), 3);
}

// A mask white on the left half of 64×36 and black on the right, encoded
// with the given FFmpeg video arguments.
std::string left_white_mask(const std::string& name, const std::string& encoding) {
  const std::string mask = (scratch() / name).string();
  if (!stdfs::exists(mask))
    run_command("ffmpeg -v error -y -f lavfi -i color=c=black:s=64x36:r=30:d=1 -vf "
                "drawbox=x=0:y=0:w=32:h=36:color=white:t=fill " + encoding + " '" + mask + "'");
  return mask;
}

TEST(ExportWorker, ThePersonMatteCutsTheRecordingByItsMask) {
  // The right half of the red recording gives way to the sequence
  // background #203040; inverted, the left half does. The mask is H.264,
  // or JPEG pictures in an MP4 as the tracking panel writes its mattes.
  const std::string media = solid_recording("red-64x36.mp4", "red", 64, 36, 1);
  const std::string h264 = left_white_mask("mask-left-white.mp4", "-c:v libx264 -pix_fmt yuv420p");
  const std::string jpeg = left_white_mask("mask-left-white-jpeg.mp4", "-c:v mjpeg -q:v 2 -pix_fmt yuvj420p");
  ExportDoc d = single_clip_doc(media, 200000);
  d.asset("m1", "video", h264, {{"codec", "h264"}});
  d.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(json::Value{
      {"id", "matte-1"},
      {"kind", "custom"},
      {"enabled", true},
      {"parameters", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"}, {"feather", 0}, {"choke", 0}}},
      {"keyframes", json::Value::array()}});
  for (const auto& [mask, codec] : {std::pair{h264, "h264"}, std::pair{jpeg, "mjpeg"}}) {
    d.doc["assets"]["m1"]["codec"] = codec;
    d.doc["assets"]["m1"]["location"]["path"] = mask;
    for (const bool invert : {false, true}) {
      d.doc["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["invert"] = invert;
      const std::string out = output_path(std::string(codec) + (invert ? "-matte-inverted.mp4" : "-matte.mp4"));
      const WorkerRun run = run_worker({kSwitch, write_request("matte.json", d.doc, out, 64, 36, 30)});
      ASSERT_EQ(run.exit_code, 0) << codec << ": " << run.error();
      const std::string rgb = frame_rgb(out, 0);
      ASSERT_EQ(rgb.size(), 64u * 36 * 3);
      const auto red = [&](int x) { return int(static_cast<unsigned char>(rgb[(18 * 64 + x) * 3])); };
      EXPECT_GT(red(invert ? 52 : 12), 200) << codec << " " << invert;
      EXPECT_NEAR(red(invert ? 12 : 52), 0x20, 8) << codec << " " << invert;
    }
  }
  d.doc["assets"]["m1"]["codec"] = "VP9";
  EXPECT_EQ(refusal_of(d.doc), "Vaderaziz decodes person matte masks as H.264 or JPEG only, found vp9");
}

TEST(ExportWorker, AKilledWorkerLeavesNothingAtTheOutput) {
  const std::string media = media_clip();
  const std::string out = output_path("killed.mp4");
  const std::string request = write_request("killed.json", single_clip_doc(media, 4000000).doc, out, 64, 36, 30);
  const WorkerRun run = run_worker_with({kSwitch, request}, [](const std::string& line, pid_t pid) {
    if (line == "worker_stage=encode frame=5") ::kill(pid, SIGKILL);
  });
  EXPECT_EQ(run.exit_code, 1000 + SIGKILL);
  EXPECT_FALSE(stdfs::exists(out));
}

}  // namespace
}  // namespace vexlo::nle::testing
