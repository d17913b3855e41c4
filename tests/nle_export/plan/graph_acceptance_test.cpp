// Plans printed by `vexlo-nle-core export-plan` and run through real FFmpeg:
// every background form, the base blur, subtitles in an awkward folder and a
// recording split at its capture segments must encode, with exactly the
// plan's frame count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>
#include <tuple>

#include "export_fixture.h"
#include "vexlo/nle/export/plan/clip_shadows.h"
#include "vexlo/nle/export/plan/export_text.h"

extern char** environ;

namespace vexlo::nle::testing {

using vexlo::nle::export_plan::fixed_text;
using vexlo::nle::export_plan::housing_margin_for;
using vexlo::nle::export_plan::shortest_text;
using vexlo::nle::export_plan::export_frame_count;

namespace {

struct ChildRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

std::string slurp(const stdfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

ChildRun run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const stdfs::path out = scratch() / "run.out";
  const stdfs::path err = scratch() / "run.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun r;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

std::string tool_path() {
  const char* build = std::getenv("VEXLO_BUILD_DIR");
  return (stdfs::path(build ? build : ".") / "vexlo-nle-core").string();
}

// What one encoded stream of a framecrc listing holds: its packets and
// their bytes.
struct StreamPackets {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

// framecrc's lines: "stream, dts, pts, duration, size, checksum".
StreamPackets packets_of(const std::string& listing, int stream) {
  StreamPackets p;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, ',');) fields.push_back(cell);
    if (fields.size() < 6 || std::stoi(fields[0]) != stream) continue;
    ++p.count;
    p.bytes += std::stoull(fields[4]);
  }
  return p;
}

// Plans the document with the tool, encodes the plan and counts the frames.
// The encoded packets are listed by FFmpeg's framecrc muxer as they are
// written: a count of the video's and the size of the sound's, with no
// file of raw frames written, probed and decoded again.
void expect_encodes(const std::string& name, const json::Value& doc, std::vector<std::string> flags = {},
                    const std::string& size = "64x36") {
  SCOPED_TRACE(name);
  const stdfs::path doc_path = scratch() / (name + ".json");
  write_export_text(doc_path, doc.dump());
  std::vector<std::string> plan_args{tool_path(), "export-plan", doc_path.string(), "s1", "--size", size};
  plan_args.insert(plan_args.end(), flags.begin(), flags.end());
  const ChildRun planned = run(plan_args);
  ASSERT_EQ(planned.exit_code, 0) << planned.err;
  auto plan = json::parse_value(planned.out);
  ASSERT_TRUE(plan.ok()) << planned.out;
  const stdfs::path graph = scratch() / (name + ".graph");
  write_export_text(graph, (*plan)["filterGraph"].get<std::string>());
  std::vector<std::string> ffmpeg{"ffmpeg", "-v", "error", "-nostdin", "-y"};
  for (const json::Value& a : (*plan)["inputArgs"]) ffmpeg.push_back(a.get<std::string>());
  ffmpeg.insert(ffmpeg.end(), {"-filter_complex_script", graph.string(), "-map", "[vout]"});
  const bool sound = (*plan)["audioLabel"].is_string();
  if (sound) ffmpeg.insert(ffmpeg.end(), {"-map", "[aout]", "-c:a", "pcm_s16le"});
  const std::string rate = (*plan)["frameRate"].get<std::string>();
  ffmpeg.insert(ffmpeg.end(), {"-r", rate, "-c:v", "rawvideo", "-f", "framecrc", "-"});
  const ChildRun encoded = run(ffmpeg);
  ASSERT_EQ(encoded.exit_code, 0) << encoded.err << "\n" << (*plan)["filterGraph"].get<std::string>();
  const std::uint64_t num = std::stoull(rate.substr(0, rate.find('/')));
  const std::uint64_t den = std::stoull(rate.substr(rate.find('/') + 1));
  const std::uint64_t duration = (*plan)["durationUs"].get<std::uint64_t>();
  EXPECT_EQ(packets_of(encoded.out, 0).count, export_frame_count(duration, num, den)) << (*plan)["filterGraph"];
  if (sound) {
    // The mixed sound lasts exactly the sequence: 48 kHz stereo, 16 bits.
    const std::uint64_t samples = packets_of(encoded.out, 1).bytes / 4;
    EXPECT_NEAR(static_cast<double>(samples), static_cast<double>(duration) * 0.048, 1.0);
  }
}

TEST(ExportPlanPrinter, PrintsTheRefusalWithExitCodeOne) {
  ExportDoc d;
  d.sequence({});
  const stdfs::path doc_path = scratch() / "printer.json";
  write_export_text(doc_path, d.doc.dump());
  const ChildRun missing = run({tool_path(), "export-plan", doc_path.string(), "s2"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "Export sequence does not exist\n");
  EXPECT_TRUE(missing.out.empty());
  const ChildRun planned = run({tool_path(), "export-plan", doc_path.string(), "s1", "--fps", "0"});
  ASSERT_EQ(planned.exit_code, 0) << planned.err;
  auto plan = json::parse_value(planned.out);
  ASSERT_TRUE(plan.ok());
  EXPECT_EQ((*plan)["frameRate"], "1/1");
  EXPECT_TRUE((*plan)["audioLabel"].is_null());
  EXPECT_EQ((*plan)["videoLabel"], "vout");
  EXPECT_EQ((*plan)["durationUs"], 2000000);
  EXPECT_EQ(run({tool_path(), "export-plan", doc_path.string(), "s1", "--size", "64"}).exit_code, 2);
}

ExportDoc with_clips(json::Value background = nullptr) {
  const std::string media = media_clip();
  ExportDoc d;
  d.sequence({"v1", "au"}, 2000000, 1280, 720).asset("a1", "video", media, {{"durationUs", 4000000}});
  d.track("v1", "video", {clip("c1", "a1", 500000, 1000000)});
  d.track("au", "audio", {clip("s1", "a1", 0, 1500000)});
  if (!background.is_null()) {
    d.seq()["presentationComposition"] = json::Value{{"version", 1},
                                                     {"layout", "sequential"},
                                                     {"clipIds", {"x1", "x2"}},
                                                     {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}},
                                                     {"backgroundParameters", background}};
  }
  return d;
}

TEST(ExportGraphAcceptance, EveryBackgroundRow) {
  expect_encodes("colour", with_clips().doc);
  expect_encodes("composition-colour", with_clips({{"backgroundType", "color"}, {"color", "#336699"}}).doc);
  expect_encodes("gradient", with_clips({{"backgroundType", "gradient"}, {"gradientAngle", 45},
                                         {"backgroundValue", "gradient:linear:#112233,#445566,#778899"}}).doc);
  expect_encodes("preset-image", with_clips({{"backgroundType", "image"}, {"backgroundValue", "image:5"}}).doc);
  expect_encodes("preset-video", with_clips({{"backgroundType", "video"}, {"backgroundValue", "video:7"}}).doc);
  const stdfs::path still = scratch() / "still.png";
  run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=s=80x40", "-frames:v", "1", still.string()});
  expect_encodes("custom-image", with_clips({{"backgroundType", "image"}, {"backgroundBlur", 3}}).doc,
                 {"--background-image", still.string()});
  expect_encodes("video-background",
                 with_clips({{"backgroundType", "video"}, {"backgroundAssetId", "a1"}, {"backgroundBlur", 1}}).doc,
                 {"--fps", "25"});
}

// Glass clips on a blurred background; a glass clip with a webcam effect, a
// hidden webcam clip and a glass text overlay take no branch, so the split
// leaves no output unconnected.
TEST(ExportGraphAcceptance, BaseBlurWithGlassClips) {
  ExportDoc d = with_clips({{"backgroundType", "color"}, {"backgroundBlur", 4}});
  json::Value glass = effect("background", {{"borderEnabled", true}, {"borderStyle", "watercolor"}});
  json::Value webcam = effect("webcam", json::Value::object());
  json::Value hidden = effect("webcam", {{"show", false}});
  json::Value text = effect("custom", {{"role", "textOverlay"}});
  text["id"] = "text-1";
  d.doc["tracks"]["v1"]["clips"] = json::Value::array(
      {clip("g1", "a1", 0, 500000, {{"effects", {glass}}}), clip("g2", "a1", 500000, 1000000, {{"effects", {glass}}}),
       clip("w1", "a1", 1500000, 200000, {{"effects", {glass, webcam}}}),
       clip("w2", "a1", 1700000, 300000, {{"effects", {glass, hidden}}})});
  d.seq()["trackIds"] = json::Value::array({"o1", "v1", "au"});
  d.track("o1", "overlay", {clip("t1", "a1", 0, 1000000, {{"effects", {glass, text}}})});
  expect_encodes("base-blur", d.doc);
}

TEST(ExportGraphAcceptance, MediaNamesThatReadAsProtocols) {
  const stdfs::path folder = scratch() / "concat:subfile,,http:";
  stdfs::create_directories(folder);
  const stdfs::path media = folder / "clip.mp4";
  stdfs::copy_file(media_clip(), media, stdfs::copy_options::overwrite_existing);
  ExportDoc d = with_clips();
  d.doc["assets"]["a1"]["location"]["path"] = media.string();
  expect_encodes("protocol-names", d.doc);
}

TEST(ExportGraphAcceptance, SubtitlesInAnAwkwardFolder) {
  const stdfs::path folder = scratch() / "subs ' : , ; [ ] \\ here";
  stdfs::create_directories(folder);
  const stdfs::path ass = folder / "it's.ass";
  write_export_text(ass,
             "[Script Info]\nScriptType: v4.00+\nPlayResX: 64\nPlayResY: 36\n\n[V4+ Styles]\n"
             "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, "
             "Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, "
             "MarginL, MarginR, MarginV, Encoding\n"
             "Style: Default,Sans,12,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,2,2,2,1\n\n"
             "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
             "Dialogue: 0,0:00:00.00,0:00:01.50,Default,,0,0,0,,Hi\n");
  expect_encodes("subtitles", with_clips().doc, {"--subtitles", ass.string()});
}

TEST(ExportGraphAcceptance, RecordingSplitAtCaptureSegments) {
  const stdfs::path telemetry = scratch() / "acceptance-telemetry.json";
  write_export_text(telemetry, "{\"cursorSamples\":[],\"clicks\":[],\"captureSegments\":["
                        "{\"startMs\":0,\"outputLeft\":0,\"outputTop\":0,\"outputWidth\":32,\"outputHeight\":18},"
                        "{\"startMs\":700,\"outputLeft\":32,\"outputTop\":18,\"outputWidth\":32,\"outputHeight\":18}]}");
  ExportDoc d = with_clips();
  d.doc["assets"]["a1"]["captureTelemetryAssetId"] = "t1";
  d.asset("t1", "telemetry", telemetry.string());
  expect_encodes("capture-split", d.doc);
}

json::Value keyed_effect(const std::string& kind, json::Value tracks) {
  json::Value e = effect(kind, kind == "custom" ? json::Value{{"role", "audioAutomation"}} : json::Value::object());
  e["keyframes"] = std::move(tracks);
  return e;
}

json::Value two_keys(const std::string& property, double from, double to) {
  return json::Value{{"property", property},
                     {"keyframes", {{{"timeUs", 0}, {"value", from}, {"interpolation", "linear"}},
                                    {{"timeUs", 800000}, {"value", to}}}}};
}

// One document per chain form of the clip chains: each must encode with the
// plan's exact frame count and its sound.
std::vector<std::pair<std::string, ExportDoc>> chain_documents() {
  std::vector<std::pair<std::string, ExportDoc>> docs;
  auto with_video = [&](const std::string& name, json::Value extra) {
    ExportDoc d = with_clips();
    d.doc["tracks"]["v1"]["clips"][0].merge_patch(extra);
    docs.emplace_back(name, d);
  };
  with_video("keyed-scale", {{"effects", {keyed_effect("transform", {two_keys("scaleX", 0.5, 1.5)})}}});
  with_video("keyframed-crop-mask", {{"effects", {keyed_effect("transform", {two_keys("cropLeft", 0, 0.4)})}}});
  with_video("panning-crop", {{"effects", {keyed_effect("transform", {two_keys("cropLeft", 0, 0.3),
                                                                     two_keys("cropRight", 0.3, 0)})}}});
  with_video("rotated", {{"transform", {{"rotation", 30}, {"scaleX", 0.5}, {"positionX", 10}}}});
  with_video("keyed-opacity", {{"effects", {keyed_effect("transform", {two_keys("opacity", 0, 1)})}}});
  with_video("static-crop", {{"crop", {{"left", 0.45}, {"right", 0.45}, {"top", 0.1}}}, {"opacity", 0.5}});
  with_video("cross-dissolve", {{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", 300000}}},
                                {"transitionOut", {{"kind", "cross-dissolve"}, {"durationUs", 300000}}}});
  with_video("fade-colour", {{"transitionIn", {{"kind", "fade-color"}, {"durationUs", 300000}}}});
  with_video("frame-background", {{"effects", {effect("background", {{"backgroundType", "blur"},
                                                                     {"backgroundBlur", 2}})}}});
  const json::Value card = effect("background", json::Value::object());
  json::Value keyed_zoom = effect("zoom", {{"scale", 1}});
  keyed_zoom["keyframes"] = json::Value::array({two_keys("scale", 1, 2.5), two_keys("centerX", 0.5, 0.8)});
  with_video("static-rounded-card", {{"effects", {card}}});
  with_video("stabilized-rounded-card", {{"effects", {card, keyed_zoom}}});
  with_video("keyed-scale-rounded", {{"effects", {card, keyed_effect("transform", {two_keys("scaleX", 0.5, 1)})}}});
  with_video("static-zoom", {{"effects", {effect("zoom", {{"scale", 2}, {"centerX", 0.9}})}}});
  with_video("keyed-zoom", {{"effects", {keyed_zoom}}});
  with_video("rotated-zoom", {{"transform", {{"rotation", 15}}}, {"effects", {keyed_zoom}}});
  with_video("webcam", {{"effects", {effect("webcam", {{"footage", "glass"}})}}});
  with_video("placed-webcam", {{"effects", {effect("webcam", {{"size", 30}, {"position", "top-left"}})}}});
  with_video("keyed-webcam-outline", {{"effects", {keyed_effect("webcam", {two_keys("scaleX", 0.5, 1)})}}});
  docs.back().second.doc["tracks"]["v1"]["clips"][0]["effects"][0]["parameters"]["footage"] = "soft";
  with_video("keyframed-crop-card", {{"effects", {card, keyed_effect("transform", {two_keys("cropLeft", 0, 0.3)})}}});
  for (const char* mode : {"screen", "multiply", "exclusion", "difference", "invert-lightness"})
    with_video(std::string("blend-") + mode, {{"blendMode", mode}, {"transform", {{"scaleX", 0.6}}}});
  with_video("card-shadow-housing", {{"effects", {effect("background", {{"borderEnabled", true}, {"borderWidth", 4}})}}});
  auto bordered = [&](const std::string& style) {
    return effect("background", {{"borderEnabled", true}, {"borderWidth", 16}, {"borderStyle", style}});
  };
  with_video("colour-border", {{"effects", {bordered("light-glass")}}});
  with_video("colour-border-rotated", {{"transform", {{"rotation", 20}}}, {"effects", {bordered("black")}}});
  with_video("colour-border-zooming", {{"effects", {bordered("light-glass"), keyed_zoom}}});
  with_video("liquid-glass-border", {{"effects", {bordered("liquid-glass")}}});
  with_video("watercolor-border", {{"effects", {bordered("watercolor")}}});
  with_video("glass-with-webcam", {{"effects", {bordered("liquid-glass"), effect("webcam", json::Value::object())}}});
  {
    ExportDoc d = with_clips();
    d.doc["tracks"]["v1"]["clips"] = json::Value::array(
        {clip("g1", "a1", 0, 800000, {{"effects", {bordered("liquid-glass")}}}),
         clip("g2", "a1", 800000, 1000000, {{"effects", {bordered("watercolor")}}, {"transform", {{"scaleX", 0.5}}}})});
    docs.emplace_back("two-glass-clips", d);
  }
  {
    json::Value regions = effect("custom", {{"role", "sourceFilter"}, {"version", 1}});
    regions["parameters"]["filters"] = json::Value::array({{"pixelate", 0, 0, 0.5, 0.5, 40},
                                                           {"blur", 0.5, 0.5, 0.5, 0.5, 20}}).dump();
    const json::Value colour = effect("custom", {{"role", "colorAdjust"}, {"version", 1}, {"brightness", 0.1},
                                                 {"contrast", 1.2}, {"saturation", 0.5}});
    with_video("source-filters", {{"effects", {regions, colour}}});
  }
  for (bool masked : {false, true}) {
    ExportDoc d = with_clips();
    d.seq()["presentationComposition"] = json::Value{{"version", 1}, {"layout", "side-by-side"}, {"clipIds", {"c1", "x"}},
                                                     {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}}};
    // The composition is read as a typed document: its keys are complete.
    auto complete = [](json::Value e) {
      for (json::Value& track : e["keyframes"])
        for (json::Value& key : track["keyframes"])
          key.merge_patch({{"id", "k" + std::to_string(key["timeUs"].get<std::uint64_t>())},
                           {"interpolation", "linear"}, {"easing", nullptr}});
      return e;
    };
    json::Value effects = json::Value::array({complete(keyed_zoom)});
    if (masked) effects.push_back(complete(keyed_effect("transform", {two_keys("cropLeft", 0, 0.3)})));
    d.doc["tracks"]["v1"]["clips"][0]["effects"] = effects;
    d.doc["tracks"]["v1"]["clips"][0]["crop"].merge_patch({{"left", 0.1}, {"top", 0.2}});
    docs.emplace_back(masked ? "side-by-side-zoompan-masked" : "side-by-side-zoompan", d);
  }
  {
    ExportDoc d = with_clips();
    d.asset("m1", "video", mask_clip(), {{"durationUs", 4000000}, {"codec", "h264"}});
    const json::Value matte = effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"},
                                                {"feather", 4}, {"choke", 0.2}, {"invert", true}});
    d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({matte});
    docs.emplace_back("person-matte", d);
    d.doc["tracks"]["v1"]["clips"][0]["effects"].push_back(card);
    d.doc["tracks"]["v1"]["clips"][0]["sourceStartUs"] = 1000000;
    docs.emplace_back("person-matte-card", d);
  }
  for (double speed : {0.25, 3.0}) {
    ExportDoc d = with_clips();
    for (const char* track : {"v1", "au"}) {
      json::Value& c = d.doc["tracks"][track]["clips"][0];
      c["speed"] = speed;
      c["durationUs"] = 1000000;
      c["sourceDurationUs"] = static_cast<std::uint64_t>(1000000 * speed);
    }
    docs.emplace_back("speed-" + std::to_string(speed), d);
  }
  ExportDoc pan = with_clips();
  pan.doc["tracks"]["au"]["clips"][0]["effects"] = json::Value::array({keyed_effect("custom", {two_keys("pan", -1, 1)})});
  pan.doc["tracks"]["au"]["clips"][0]["transitionOut"] = json::Value{{"kind", "audio-crossfade"}, {"durationUs", 500000}};
  pan.doc["tracks"]["au"]["clips"][0]["audio"]["gainDb"] = -120;
  docs.emplace_back("keyed-pan-crossfade", pan);
  return docs;
}

TEST(ExportGraphAcceptance, EveryClipChainForm) {
  for (auto& [name, d] : chain_documents()) expect_encodes(name, d.doc);
}

// The same documents at 1280x720, where a layer's pads, cuts and canvases
// take their full sizes: a chain that cannot be built or run at that size
// fails on its first frame, and one that drops or adds frames does so at any
// rate. At ten frames a second the frames counted cover the same two
// seconds, at a third of the full-size frames drawn; the sequence's own rate
// is counted at 64x36 above.
TEST(ExportGraphAcceptance, ClipChainsAtFullSize) {
  for (auto& [name, d] : chain_documents()) expect_encodes(name + "-720p", d.doc, {"--fps", "10"}, "1280x720");
}

// Every frame and sample of a graph over the plan's inputs, one digest a line.
// A graph over the same inputs is rendered once: the tests of the laid and
// the early-cut layers both render the same planned graphs.
std::string rendered_digests(const std::string& name, const json::Value& plan, const std::string& graph_text) {
  static std::map<std::string, std::string> rendered;
  const std::string key = plan["inputArgs"].dump() + plan["audioLabel"].dump() + "\n" + graph_text;
  if (const auto known = rendered.find(key); known != rendered.end()) return known->second;
  const stdfs::path graph = scratch() / (name + ".graph");
  write_export_text(graph, graph_text);
  // One filter thread: some of FFmpeg's threaded overlays race on their
  // alpha rows, which would make a graph differ from itself.
  std::vector<std::string> ffmpeg{"ffmpeg", "-v", "error", "-nostdin", "-y", "-filter_complex_threads", "1"};
  for (const json::Value& a : plan["inputArgs"]) ffmpeg.push_back(a.get<std::string>());
  ffmpeg.insert(ffmpeg.end(), {"-filter_complex_script", graph.string(), "-map", "[vout]"});
  if (plan["audioLabel"].is_string()) ffmpeg.insert(ffmpeg.end(), {"-map", "[aout]"});
  ffmpeg.insert(ffmpeg.end(), {"-f", "framemd5", "-"});
  const ChildRun r = run(ffmpeg);
  EXPECT_EQ(r.exit_code, 0) << r.err << "\n" << graph_text;
  std::string digests;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("#")) digests += line.substr(line.rfind(',') + 1) + "\n";
  if (r.exit_code == 0) rendered.emplace(key, digests);
  return digests;
}

json::Value planned(const std::string& name, const json::Value& doc, const std::string& size) {
  const stdfs::path doc_path = scratch() / (name + ".json");
  write_export_text(doc_path, doc.dump());
  const ChildRun r = run({tool_path(), "export-plan", doc_path.string(), "s1", "--size", size});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto plan = json::parse_value(r.out);
  return plan.ok() ? *plan : json::Value::object();
}

// Renders the planned document, and the same graph with every `cheap` text
// put back as `reference`: both give the same frames and sound, bit for bit.
void expect_same_frames(const std::string& name, const json::Value& doc, const std::string& cheap,
                        const std::string& reference, const std::string& size = "64x36") {
  SCOPED_TRACE(name);
  const json::Value plan = planned(name, doc, size);
  const std::string graph = plan.value("filterGraph", std::string());
  std::string full = graph;
  std::size_t replaced = 0;
  for (std::size_t at = full.find(cheap); at != std::string::npos; at = full.find(cheap, at + reference.size())) {
    full.replace(at, cheap.size(), reference);
    ++replaced;
  }
  ASSERT_GT(replaced, 0u) << graph;
  const std::string digests = rendered_digests(name + "-cheap", plan, graph);
  EXPECT_FALSE(digests.empty());
  EXPECT_EQ(digests, rendered_digests(name + "-reference", plan, full));
}

// The graph leaves out filters that change no pixel: a reference graph with
// them put back renders the same frames, bit for bit.
TEST(ExportGraphPixels, LeftOutIdentityFiltersChangeNoFrame) {
  ExportDoc d = with_clips();
  d.doc["tracks"]["v1"]["clips"][0].merge_patch(
      {{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", 300000}}},
       {"transform", {{"scaleX", 0.75}, {"positionX", 6}}}});
  expect_same_frames("identity", d.doc, ",format=rgba,fade=t=in",
                     ",rotate='(0.000000000)*PI/180':ow='rotw((0.000000000)*PI/180)':oh='roth((0.000000000)*PI/180)'"
                     ":c=none,format=rgba,colorchannelmixer=aa=1.00000000,fade=t=in");
}

// A zoomed layer is cut to the part the overlay can show. The reference
// graph keeps the whole canvas, placed where the cut layer's position terms
// put it; both render the same frames, bit for bit.
void expect_cut_layer_unchanged(const std::string& name, const json::Value& doc, const std::string& size) {
  SCOPED_TRACE(name);
  const json::Value plan = planned(name, doc, size);
  const std::string graph = plan.value("filterGraph", std::string());
  const std::size_t crop = graph.find(",crop=w=");
  ASSERT_NE(crop, std::string::npos) << graph;
  const std::size_t crop_end = graph.find(":exact=1", crop) + std::string(":exact=1").size();
  const std::string filter = graph.substr(crop, crop_end - crop);
  const std::size_t x_at = filter.find(":x='") + 4;
  const std::string x_offset = filter.substr(x_at, filter.find("':y='") - x_at);
  const std::size_t y_at = filter.find(":y='") + 4;
  const std::string y_offset = filter.substr(y_at, filter.find("':exact") - y_at);
  std::string reference = graph;
  reference.erase(crop, crop_end - crop);
  for (const auto& [offset, axis] : {std::pair{x_offset, std::string("(W-w)/2")}, {y_offset, std::string("(H-h)/2")}}) {
    const std::string term = "+(" + offset + ")-" + axis;
    const std::size_t at = reference.find(term);
    ASSERT_NE(at, std::string::npos) << reference;
    reference.replace(at, term.size(), "-" + axis);
  }
  const std::string digests = rendered_digests(name + "-cut", plan, graph);
  EXPECT_FALSE(digests.empty());
  EXPECT_EQ(digests, rendered_digests(name + "-whole", plan, reference));
}

// A recording that fills the sequence, zooming inside its frame while its
// keyed scale grows it past the picture and moves it across.
ExportDoc growing_past_the_picture() {
  json::Value keyed_zoom = effect("zoom", {{"scale", 1}});
  keyed_zoom["keyframes"] = json::Value::array({two_keys("scale", 1, 2.5), two_keys("centerX", 0.2, 0.9)});
  const json::Value growing = keyed_effect(
      "transform", {two_keys("scaleX", 1, 2.5), two_keys("scaleY", 1, 2.5), two_keys("positionX", -20, 30)});
  ExportDoc d = with_clips();
  d.doc["assets"]["a1"].merge_patch({{"width", 1280}, {"height", 720}});
  d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({keyed_zoom, growing});
  d.doc["tracks"]["v1"]["clips"][0]["transitionIn"] = json::Value{{"kind", "cross-dissolve"}, {"durationUs", 300000}};
  return d;
}

TEST(ExportGraphPixels, CutScaledLayersChangeNoFrame) {
  // A zoom picks its window inside the clip's own frame; a scale past the
  // picture grows the layer itself beyond the canvas, so the cut applies,
  // whether the scale is keyed or still, zoomed inside or not.
  const ExportDoc moving = growing_past_the_picture();
  expect_cut_layer_unchanged("cut-keyed-scale", moving.doc, "64x36");
  ExportDoc placed = with_clips();
  placed.doc["assets"]["a1"].merge_patch({{"width", 1280}, {"height", 720}});
  placed.doc["tracks"]["v1"]["clips"][0].merge_patch(
      {{"effects", {effect("zoom", {{"scale", 3}, {"centerX", 0.9}, {"centerY", 0.1}})}},
       {"transform", {{"scaleX", 3}, {"scaleY", 3}, {"positionX", 37.3}, {"positionY", -25.5}}}});
  expect_cut_layer_unchanged("cut-static-scale", placed.doc, "64x36");
  expect_cut_layer_unchanged("cut-keyed-scale-320", moving.doc, "320x180");
}

// A still card's shadows are drawn once and held; drawn on every frame they
// give the same frames. A card that fades keeps them per frame.
TEST(ExportGraphPixels, StillCardShadowsAreHeld) {
  ExportDoc card = with_clips();
  card.doc["tracks"]["v1"]["clips"][0]["effects"] =
      json::Value::array({effect("background", {{"padding", 0.1}, {"radius", 6}, {"shadow", 80}})});
  card.doc["tracks"]["v1"]["clips"][0]["opacity"] = 0.8;
  const json::Value plan = planned("held-shadows", card.doc, "160x90");
  const std::string graph = plan.value("filterGraph", std::string());
  std::string reference = graph;
  std::size_t swapped = 0;
  for (const auto& [cheap, full] : {std::pair<std::string, std::string>{"]trim=end_frame=1,pad=", "]pad="},
                                    {"alphamerge,tpad=stop_mode=clone:stop_duration=2.000000[", "alphamerge["},
                                    {":format=auto:shortest=1[", ":format=auto["}}) {
    for (std::size_t at = reference.find(cheap); at != std::string::npos; at = reference.find(cheap, at)) {
      reference.replace(at, cheap.size(), full);
      ++swapped;
    }
  }
  EXPECT_EQ(swapped, 3u) << graph;
  const std::string digests = rendered_digests("held-shadows-held", plan, graph);
  EXPECT_FALSE(digests.empty());
  EXPECT_EQ(digests, rendered_digests("held-shadows-per-frame", plan, reference));

  card.doc["tracks"]["v1"]["clips"][0]["transitionIn"] = json::Value{{"kind", "cross-dissolve"}, {"durationUs", 300000}};
  const std::string fading = planned("fading-shadows", card.doc, "160x90").value("filterGraph", std::string());
  EXPECT_EQ(fading.find("trim=end_frame=1,pad="), std::string::npos) << fading;

  // A still webcam's one shadow likewise.
  ExportDoc cam = with_clips();
  cam.doc["tracks"]["v1"]["clips"][0]["effects"] =
      json::Value::array({effect("webcam", {{"size", 40}, {"position", "bottom-right"}, {"shadow", 70}})});
  const json::Value cam_plan = planned("held-webcam-shadow", cam.doc, "320x180");
  const std::string cam_graph = cam_plan.value("filterGraph", std::string());
  std::string cam_reference = cam_graph;
  swapped = 0;
  for (const auto& [cheap, full] :
       {std::pair<std::string, std::string>{"-webcam-shadow-source]trim=end_frame=1,pad=", "-webcam-shadow-source]pad="},
        {",tpad=stop_mode=clone:stop_duration=2.000000[v0-webcam-shadow]", "[v0-webcam-shadow]"},
        {":format=auto:shortest=1[", ":format=auto["}}) {
    for (std::size_t at = cam_reference.find(cheap); at != std::string::npos; at = cam_reference.find(cheap, at)) {
      cam_reference.replace(at, cheap.size(), full);
      ++swapped;
    }
  }
  EXPECT_EQ(swapped, 3u) << cam_graph;
  const std::string cam_digests = rendered_digests("held-webcam-held", cam_plan, cam_graph);
  EXPECT_FALSE(cam_digests.empty());
  EXPECT_EQ(cam_digests, rendered_digests("held-webcam-per-frame", cam_plan, cam_reference));
}

// A card's shadow stack is cut to the part the overlay shows once its blurs
// are done, and a zooming card stays planar until the part of it laid on the
// cut stack is repacked. The reference puts back the whole stack and card:
// no cuts, the card repacked as the zoompan's output, laid at its margin,
// the layer placed by its corner alone.
std::string with_uncut_shadow_stacks(const std::string& graph, std::size_t* cuts = nullptr) {
  static const std::regex card_cut(
      R"(;\[([^\];]+)-foreground-source\](crop=w=\d+:h=\d+:x='([^']*)':y='([^']*)':exact=1,)?format=rgba\[\1-foreground\])");
  static const std::regex stack_cut(
      R"((65536\)'|stop_duration=[0-9.]+),crop=w=\d+:h=\d+:x='([^']*)':y='([^']*)':exact=1)");
  std::string out = graph;
  std::smatch m;
  std::size_t found = 0;
  auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  while (std::regex_search(out, m, card_cut)) {
    const std::string l = m[1], x = m[3], y = m[4];
    out.erase(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)));
    replace_all("[" + l + "-shadow-stack][" + l + "-foreground]overlay=",
                "[" + l + "-shadow-stack][" + l + "-foreground-source]overlay=");
    if (!x.empty()) {
      replace_all("+(" + x + ")", "");
      replace_all("+(" + y + ")", "");
    }
    replace_all(",format=gbrap[" + l + "-rounded-source]", ",format=rgba[" + l + "-rounded-source]");
    replace_all("alphamerge[" + l + "-content]",
                "alphamerge[" + l + "-rounded-output];[" + l + "-rounded-output]format=rgba[" + l + "-content]");
    ++found;
  }
  while (std::regex_search(out, m, stack_cut)) {
    const std::string x = m[2], y = m[3];
    out.replace(static_cast<std::size_t>(m.position(0)), static_cast<std::size_t>(m.length(0)), m.str(1));
    for (const auto& [offset, axis] : {std::pair{x, std::string("x")}, {y, std::string("y")}}) {
      const std::string shifted = "-(" + offset + ")'";
      for (std::size_t at = out.find(shifted); at != std::string::npos; at = out.find(shifted)) {
        const std::size_t open = out.rfind(axis + "='", at);
        out.replace(at, shifted.size(), "");
        out.erase(open + 2, 1);
      }
      const std::string term = "+(" + offset + ")-(" + (axis == "x" ? "W-w" : "H-h") + ")/2";
      for (std::size_t at = out.find(term); at != std::string::npos; at = out.find(term))
        out.replace(at, term.size(), term.substr(term.find(")-(") + 1));
    }
    ++found;
  }
  if (cuts != nullptr) *cuts = found;
  return out;
}

// The card's shadows drawn as whole pictures, each padded, tinted by
// colorchannelmixer, blurred in colour and alpha, hollowed and overlaid: the
// reference the planned alpha-only shadows must match bit for bit. A housed
// card casts from its ring's outline: `housing` is the ring's full byte.
std::string picture_shadows(const std::string& l, double fraction, double m, double s, const std::string& housing) {
  struct Shadow {
    double blur, strength, drop, cap;
  };
  const Shadow shadows[] = {{46, 1.4, 26, 0.35}, {12, 1.8, 7, 0.28}};
  std::string g;
  auto add = [&](const std::string& chain) { g += (g.empty() ? "" : ";") + chain; };
  if (!housing.empty()) {
    add("[" + l + "-content]split=3[" + l + "-housing-alpha-source][" + l + "-housing-color-source][" + l +
        "-foreground-source]");
    add("[" + l + "-housing-alpha-source]alphaextract,lut=y='clip(val*255/" + housing + ",0,255)'[" + l +
        "-housing-alpha]");
    add("[" + l + "-housing-color-source]format=rgb24,lutrgb=r=0:g=0:b=0[" + l + "-housing-color]");
    add("[" + l + "-housing-color][" + l + "-housing-alpha]alphamerge[" + l + "-housing]");
    add("[" + l + "-housing]split=2[" + l + "-shadow-1-source][" + l + "-shadow-2-source]");
  } else {
    add("[" + l + "-content]split=3[" + l + "-shadow-1-source][" + l + "-shadow-2-source][" + l +
        "-foreground-source]");
  }
  const std::string pad2 = shortest_text(2 * m), pad = shortest_text(m);
  for (int i = 1; i <= 2; ++i) {
    const Shadow& k = shadows[i - 1];
    const std::string p = l + "-shadow-" + std::to_string(i);
    add("[" + p + "-source]split=2[" + p + "-body-source][" + p + "-cutout-source]");
    add("[" + p + "-body-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + shortest_text(m + k.drop * s) +
        ":color=black@0,colorchannelmixer=rr=0:gg=0:bb=0:aa=" + fixed_text(std::min(k.strength * fraction, k.cap), 8) +
        ",gblur=sigma=" + fixed_text(k.blur * s * 0.5, 6) + ",split=2[" + p + "-color-source][" + p + "-alpha-source]");
    add("[" + p + "-color-source]format=rgb24,lutrgb=r=0:g=0:b=0[" + p + "-color]");
    add("[" + p + "-alpha-source]format=rgba,alphaextract[" + p + "-blur-alpha]");
    add("[" + p + "-cutout-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad +
        ":color=black@0,format=rgba,alphaextract[" + p + "-cutout-alpha]");
    add("[" + p + "-blur-alpha][" + p + "-cutout-alpha]lut2=c0='x*(255-y)/255'[" + p + "-hollow-alpha]");
    add("[" + p + "-color][" + p + "-hollow-alpha]alphamerge[" + p + "]");
  }
  add("[" + l + "-foreground-source]pad=iw+" + pad2 + ":ih+" + pad2 + ":" + pad + ":" + pad + ":color=black@0[" + l +
      "-foreground]");
  add("[" + l + "-shadow-1][" + l + "-shadow-2]overlay=x=0:y=0:format=auto[" + l + "-shadow-stack]");
  add("[" + l + "-shadow-stack][" + l + "-foreground]overlay=x=0:y=0:format=auto[" + l + "]");
  return g;
}

// A moving card's shadows, with and without a housing, at two sizes (two
// layout scales, whole and fractional drops): the planned graph and the
// graph with its shadows drawn as pictures give the same frames.
TEST(ExportGraphPixels, AlphaOnlyShadowsMatchPictureShadows) {
  // The zoom moves inside the card; the keyed scale grows the card itself,
  // so its alpha, and with it the shadows, change on every frame.
  json::Value keyed_zoom = effect("zoom", {{"scale", 1}});
  keyed_zoom["keyframes"] = json::Value::array({two_keys("scale", 1, 2.5), two_keys("centerX", 0.5, 0.8)});
  const json::Value growing = keyed_effect("transform", {two_keys("scaleX", 1, 2.5), two_keys("scaleY", 1, 2.5)});
  struct Case {
    std::string name, size;
    double width, shadow;
    bool housed;
  };
  for (const Case& k : {Case{"zoom-card", "320x180", 320, 80, false}, Case{"zoom-card-housed", "320x180", 320, 40, true},
                        Case{"zoom-card-wide", "448x252", 448, 67, false}}) {
    SCOPED_TRACE(k.name);
    ExportDoc d = with_clips();
    json::Value params = {{"padding", 0.1}, {"radius", 6}, {"shadow", k.shadow}};
    if (k.housed) params.merge_patch({{"borderEnabled", true}, {"borderWidth", 12}, {"borderStyle", "light-glass"}});
    d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({effect("background", params), keyed_zoom, growing});
    const json::Value plan = planned(k.name, d.doc, k.size);
    const std::string cut = plan.value("filterGraph", std::string());
    const std::string graph = with_uncut_shadow_stacks(cut);
    const std::size_t from = graph.find("[v0-content]split=2[");
    const double s = k.width / 1920;
    const std::string margin = shortest_text(housing_margin_for(s));
    const std::string last =
        k.housed ? "[v0-shadow-stack][v0-foreground]overlay=x=0:y=0:format=auto[v0]"
                 : "[v0-shadow-stack][v0-foreground-source]overlay=x=" + margin + ":y=" + margin + ":format=auto[v0]";
    const std::size_t to = graph.find(last);
    ASSERT_NE(from, std::string::npos) << graph;
    ASSERT_NE(to, std::string::npos) << graph;
    std::string housing;
    // A light-glass ring's field is drawn at 0.46 of full: 117 of 255.
    if (k.housed) housing = "117";
    const std::string reference = graph.substr(0, from) +
                                  picture_shadows("v0", k.shadow / 100, housing_margin_for(s), s, housing) +
                                  graph.substr(to + last.size());
    const std::string digests = rendered_digests(k.name + "-alpha", plan, cut);
    EXPECT_FALSE(digests.empty());
    EXPECT_EQ(digests, rendered_digests(k.name + "-pictures", plan, reference));
  }
}

// A shadowed bare card is laid unpadded at its margin over its shadows.
// The same graph with the card first padded with clear pixels to the
// shadows' size and laid at 0,0 gives the same frames, bit for bit, for
// every acceptance document that draws shadows, at two sizes.
std::string with_padded_foreground(const std::string& graph) {
  static const std::regex laid(R"(\[([^\];]+)\]\[([^\];]+)-foreground-source\]overlay=x=(\d+):y=(\d+):format=auto)");
  std::string out;
  std::size_t from = 0;
  for (auto it = std::sregex_iterator(graph.begin(), graph.end(), laid); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const std::string l = m[2], x = m[3], y = m[4];
    const std::string w = std::to_string(2 * std::stoull(x)), h = std::to_string(2 * std::stoull(y));
    out += graph.substr(from, static_cast<std::size_t>(m.position(0)) - from);
    out += "[" + l + "-foreground-source]pad=iw+" + w + ":ih+" + h + ":" + x + ":" + y + ":color=black@0[" + l +
           "-foreground];[" + std::string(m[1]) + "][" + l + "-foreground]overlay=x=0:y=0:format=auto";
    from = static_cast<std::size_t>(m.position(0) + m.length(0));
  }
  return out + graph.substr(from);
}

TEST(ExportGraphPixels, UnpaddedShadowedLayersChangeNoFrame) {
  std::size_t compared = 0;
  for (auto& [name, d] : chain_documents()) {
    std::vector<std::string> sizes{"64x36", "320x180"};
    // The zooming card of a recording at full size too.
    if (name == "stabilized-rounded-card") sizes.push_back("1280x720");
    for (const std::string& size : sizes) {
      const json::Value plan = planned(name + "-laid-" + size, d.doc, size);
      const std::string graph = plan.value("filterGraph", std::string());
      const std::string reference = with_padded_foreground(with_uncut_shadow_stacks(graph));
      if (reference == graph) continue;
      SCOPED_TRACE(name + " " + size);
      const std::string digests = rendered_digests(name + "-laid", plan, graph);
      EXPECT_FALSE(digests.empty());
      EXPECT_EQ(digests, rendered_digests(name + "-padded", plan, reference));
      ++compared;
    }
  }
  EXPECT_GE(compared, 10u);
}

// The cut of a plain layer comes before its finishing filters, a zoompan's
// picture is repacked for it before the canvas pad, and a held gradient is
// converted once for the overlay that reads it. The reference graph puts
// each back where it was (cut last, repacked by the negotiation after the
// pad, converted on every frame); both give the same frames, bit for bit.
std::string with_late_cuts_and_conversions(const std::string& graph) {
  std::string out = graph;
  auto replace_all = [&](const std::string& from, const std::string& to) {
    for (std::size_t at = out.find(from); at != std::string::npos; at = out.find(from, at + to.size()))
      out.replace(at, from.size(), to);
  };
  replace_all(",format=rgba,format=gbrap,pad=", ",format=rgba,pad=");
  replace_all(":speed=0.000010,format=gbrp,trim=end_frame=1", ":speed=0.000010,trim=end_frame=1");
  // The visible window's cut: its offsets hold the layer's placed position.
  static const std::regex cut(R"(crop=w=\d+:h=\d+:x='clip\(-\(2\*floor\(trunc[^']*':y='[^']*':exact=1,)");
  std::smatch m;
  std::string rest = out;
  out.clear();
  while (std::regex_search(rest, m, cut)) {
    const std::string filter = m.str(0).substr(0, m.length(0) - 1);
    const std::string after = m.suffix().str();
    const std::size_t label = after.find('[');
    out += m.prefix().str() + after.substr(0, label) + "," + filter;
    rest = after.substr(label);
  }
  return out + rest;
}

ExportDoc zooming_second_clip_over_gradient() {
  ExportDoc d = with_clips({{"backgroundType", "gradient"}, {"gradientAngle", 45},
                            {"backgroundValue", "gradient:linear:#112233,#445566,#778899"}});
  d.doc["assets"]["a1"].merge_patch({{"width", 1280}, {"height", 720}});
  json::Value zoom = effect("zoom", {{"scale", 1}});
  zoom["keyframes"] = json::Value::array(
      {json::Value{{"property", "scale"},
                   {"keyframes", {{{"id", "k1"}, {"timeUs", 300000}, {"value", 1}, {"interpolation", "linear"}},
                                  {{"id", "k2"}, {"timeUs", 900000}, {"value", 1.8}, {"interpolation", "linear"}}}}}});
  const json::Value dissolve{{"kind", "cross-dissolve"}, {"durationUs", 300000}};
  d.doc["tracks"]["v1"]["clips"] = json::Value::array(
      {clip("c1", "a1", 0, 1150000, {{"transitionOut", dissolve}}),
       clip("c2", "a1", 850000, 1150000, {{"transitionIn", dissolve}, {"effects", {zoom}}})});
  return d;
}

// A recording that fills the sequence and stays on alone after a
// side-by-side partner ends: the end motion grows it past the picture
// through the zoompan route, which a zoom inside the clip's frame no longer
// takes.
ExportDoc ending_in_motion(json::Value effects = json::Value::array()) {
  ExportDoc d = with_clips();
  d.doc["assets"]["a1"].merge_patch({{"width", 1280}, {"height", 720}});
  d.doc["tracks"]["v1"]["clips"][0]["effects"] = std::move(effects);
  d.seq()["trackIds"] = json::Value::array({"v1", "v2", "au"});
  d.track("v2", "video", {clip("c2", "a1", 0, 1000000, {{"transform", {{"scaleX", 0.5}, {"scaleY", 0.5}}}})});
  d.seq()["presentationComposition"] = json::Value{{"version", 1}, {"layout", "side-by-side"}, {"clipIds", {"c1", "c2"}},
                                                   {"endMotion", {{"enabled", true}, {"durationUs", 300000}}}};
  return d;
}

TEST(ExportGraphPixels, EarlyCutsAndConversionsChangeNoFrame) {
  std::vector<std::tuple<std::string, ExportDoc, std::string>> cases;
  for (auto& [name, d] : chain_documents())
    for (const char* size : {"64x36", "320x180"}) cases.emplace_back(name, d, size);
  const ExportDoc zooming = zooming_second_clip_over_gradient();
  for (const char* size : {"64x36", "320x180", "1280x720"}) cases.emplace_back("zooming-over-gradient", zooming, size);
  const ExportDoc ending = ending_in_motion();
  const ExportDoc growing = growing_past_the_picture();
  for (const char* size : {"64x36", "320x180", "1280x720"}) {
    cases.emplace_back("ending-in-motion", ending, size);
    cases.emplace_back("growing-past-the-picture", growing, size);
  }
  std::size_t compared = 0;
  bool gradient_held = false, repacked = false, cut_early = false;
  for (auto& [name, d, size] : cases) {
    const json::Value plan = planned(name + "-early-" + size, d.doc, size);
    const std::string graph = plan.value("filterGraph", std::string());
    const std::string reference = with_late_cuts_and_conversions(with_uncut_shadow_stacks(graph));
    if (reference == graph) continue;
    SCOPED_TRACE(name + " " + size);
    gradient_held = gradient_held || graph.find(",format=gbrp,trim=end_frame=1") != std::string::npos;
    repacked = repacked || graph.find(",format=gbrap,pad=") != std::string::npos;
    cut_early = cut_early || graph.find(":exact=1,format=rgba") != std::string::npos;
    const std::string digests = rendered_digests(name + "-early", plan, graph);
    EXPECT_FALSE(digests.empty());
    EXPECT_EQ(digests, rendered_digests(name + "-late", plan, reference));
    ++compared;
  }
  EXPECT_TRUE(gradient_held);
  EXPECT_TRUE(repacked);
  EXPECT_TRUE(cut_early);
  EXPECT_GE(compared, 10u);
}

// Every shadowed acceptance document, and a recording's card growing in
// its end motion,
// at sizes where the stack outgrows the picture: the cut stacks and cards
// give the same frames as the whole ones, held or drawn per frame.
TEST(ExportGraphPixels, CutShadowStacksChangeNoFrame) {
  std::vector<std::pair<std::string, ExportDoc>> docs = chain_documents();
  const std::size_t shared = docs.size();
  const json::Value card = effect("background", {{"padding", 0.08}, {"radius", 12.5}, {"shadow", 67}});
  {
    ExportDoc d = zooming_second_clip_over_gradient();
    d.doc["tracks"]["v1"]["clips"][1]["effects"].push_back(card);
    docs.emplace_back("zooming-card-over-gradient", d);
  }
  docs.emplace_back("card-ending-in-motion", ending_in_motion(json::Value::array({card})));
  for (bool housed : {false, true}) {
    ExportDoc d = with_clips();
    d.doc["assets"]["a1"].merge_patch({{"width", 1280}, {"height", 720}});
    json::Value still = card;
    if (housed) still["parameters"].merge_patch({{"borderEnabled", true}, {"borderWidth", 6}});
    d.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({still});
    docs.emplace_back(housed ? "still-housed-card" : "still-card", d);
  }
  // The cards of this test alone run at ten frames a second: a cut that
  // moved the shadow or the card shows on every frame, held or drawn, and
  // the zoom still moves between each frame and the next, at a third of the
  // 1280x720 frames to render twice.
  for (std::size_t i = shared; i < docs.size(); ++i)
    docs[i].second.seq()["frameRate"] = json::Value{{"numerator", 10}, {"denominator", 1}};
  std::size_t compared = 0;
  bool held = false, per_frame = false, planar = false;
  for (auto& [name, d] : docs) {
    for (const char* size : {"320x180", "1280x720"}) {
      const json::Value plan = planned(name + "-stack-" + size, d.doc, size);
      const std::string graph = plan.value("filterGraph", std::string());
      std::size_t cuts = 0;
      const std::string reference = with_uncut_shadow_stacks(graph, &cuts);
      if (cuts == 0) continue;
      SCOPED_TRACE(name + " " + size);
      held = held || graph.find("stop_duration=2.000000,crop=w=") != std::string::npos;
      per_frame = per_frame || graph.find("65536)',crop=w=") != std::string::npos;
      planar = planar || graph.find("-foreground-source]crop=w=") != std::string::npos;
      const std::string digests = rendered_digests(name + "-stack-cut", plan, graph);
      EXPECT_FALSE(digests.empty());
      EXPECT_EQ(digests, rendered_digests(name + "-stack-whole", plan, reference));
      ++compared;
    }
  }
  EXPECT_TRUE(held);
  EXPECT_TRUE(per_frame);
  EXPECT_TRUE(planar);
  EXPECT_GE(compared, 4u);
}

// One raw RGB frame of a planned export, read back from FFmpeg.
struct Frame {
  std::string bytes;
  int width = 0;
  int channel(int x, int y, int c) const { return static_cast<unsigned char>(bytes[(y * width + x) * 3 + c]); }
};

Frame render_frame(const std::string& name, const json::Value& doc, int width, int height, int frame) {
  const stdfs::path doc_path = scratch() / (name + ".json");
  write_export_text(doc_path, doc.dump());
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  const ChildRun planned = run({tool_path(), "export-plan", doc_path.string(), "s1", "--size", size});
  EXPECT_EQ(planned.exit_code, 0) << planned.err;
  auto plan = json::parse_value(planned.out);
  if (!plan.ok()) return {};
  const stdfs::path graph = scratch() / (name + ".graph");
  write_export_text(graph, (*plan)["filterGraph"].get<std::string>());
  const stdfs::path output = scratch() / (name + ".rgb");
  std::vector<std::string> ffmpeg{"ffmpeg", "-v", "error", "-nostdin", "-y"};
  for (const json::Value& a : (*plan)["inputArgs"]) ffmpeg.push_back(a.get<std::string>());
  // Up to the frame read and no further: the frames after it were rendered
  // and thrown away.
  ffmpeg.insert(ffmpeg.end(), {"-filter_complex_script", graph.string(), "-map", "[vout]", "-frames:v",
                               std::to_string(frame + 1), "-f", "rawvideo", "-pix_fmt", "rgb24", output.string()});
  const ChildRun encoded = run(ffmpeg);
  EXPECT_EQ(encoded.exit_code, 0) << encoded.err;
  const std::string all = slurp(output);
  stdfs::remove(output);
  const std::size_t frame_bytes = static_cast<std::size_t>(width) * height * 3;
  if (all.size() < frame_bytes * (frame + 1)) return {};
  return Frame{all.substr(frame_bytes * frame, frame_bytes), width};
}

// A 320x180 sequence of one second with one clip of a flat colour.
ExportDoc flat_clip_doc(const std::string& colour, json::Value extra, const std::string& background = "#203040") {
  const stdfs::path media = scratch() / (colour + ".mp4");
  if (!stdfs::exists(media)) {
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=" + colour + ":s=320x180:r=30:d=2", "-c:v",
         "libx264", "-pix_fmt", "yuv444p", "-qp", "0", media.string()});
  }
  ExportDoc d;
  d.sequence({"v1"}, 1000000, 320, 180).asset("a1", "video", media.string(),
                                              {{"width", 320}, {"height", 180}, {"durationUs", 2000000}});
  d.seq()["background"] = background;
  d.track("v1", "video", {clip("c1", "a1", 0, 1000000, std::move(extra))});
  return d;
}

TEST(ExportGraphPixels, CardCornerShowsTheBackgroundAndItsCentreTheSource) {
  json::Value card = effect("background", {{"radius", 200}, {"shadow", 0}, {"padding", 0}});
  const Frame f = render_frame("card-pixels", flat_clip_doc("red", {{"effects", {card}}}).doc, 320, 180, 15);
  ASSERT_FALSE(f.bytes.empty());
  // Colour conversions of the background and the source allow a step or
  // a few.
  EXPECT_NEAR(f.channel(0, 0, 0), 32, 1);
  EXPECT_NEAR(f.channel(0, 0, 1), 48, 1);
  EXPECT_NEAR(f.channel(0, 0, 2), 64, 1);
  EXPECT_NEAR(f.channel(160, 90, 0), 255, 4);
  EXPECT_NEAR(f.channel(160, 90, 1), 0, 4);
}

TEST(ExportGraphPixels, HalfOpacityOverBlackGivesHalfValues) {
  const Frame f = render_frame("opacity-pixels", flat_clip_doc("white", {{"opacity", 0.5}}, "#000000").doc, 320, 180, 15);
  ASSERT_FALSE(f.bytes.empty());
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.channel(160, 90, c), 127.5, 1.5) << c;
}

TEST(ExportGraphPixels, MultiplyWithWhiteLeavesTheBackdrop) {
  const Frame f = render_frame("multiply-pixels", flat_clip_doc("white", {{"blendMode", "multiply"}}).doc, 320, 180, 15);
  ASSERT_FALSE(f.bytes.empty());
  EXPECT_NEAR(f.channel(160, 90, 0), 32, 1);
  EXPECT_NEAR(f.channel(160, 90, 1), 48, 1);
  EXPECT_NEAR(f.channel(160, 90, 2), 64, 1);
}

// Invert-lightness turns the backdrop's lightness over and keeps its hue:
// every channel of every pixel under the layer moves by 255 - max - min of
// that pixel, out to the last row and column.
TEST(ExportGraphPixels, InvertLightnessTurnsOverEveryBackdropPixel) {
  const stdfs::path pattern = scratch() / "pattern-320x180.mp4";
  run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=30:d=2", "-c:v", "libx264", "-pix_fmt",
       "yuv444p", "-qp", "0", pattern.string()});
  ExportDoc under = flat_clip_doc("white", json::Value::object());
  under.asset("p1", "video", pattern.string(), {{"width", 320}, {"height", 180}, {"durationUs", 2000000}});
  under.doc["tracks"]["v1"]["clips"][0]["assetId"] = "p1";
  ExportDoc blended = under;
  blended.seq()["trackIds"] = json::Value::array({"v2", "v1"});
  blended.track("v2", "video", {clip("c2", "a1", 0, 1000000, {{"blendMode", "invert-lightness"}})});
  const Frame backdrop = render_frame("invert-backdrop", under.doc, 320, 180, 15);
  const Frame turned = render_frame("invert-pixels", blended.doc, 320, 180, 15);
  ASSERT_EQ(backdrop.bytes.size(), std::size_t(320 * 180 * 3));
  ASSERT_EQ(turned.bytes.size(), backdrop.bytes.size());
  std::size_t wrong = 0, grey = 0;
  for (int y = 0; y < 180; ++y)
    for (int x = 0; x < 320; ++x) {
      const int r = backdrop.channel(x, y, 0), g = backdrop.channel(x, y, 1), b = backdrop.channel(x, y, 2);
      const int shift = 255 - std::max({r, g, b}) - std::min({r, g, b});
      if (r == g && g == b) ++grey;
      for (int c = 0; c < 3; ++c)
        if (turned.channel(x, y, c) != backdrop.channel(x, y, c) + shift && ++wrong <= 5)
          ADD_FAILURE() << "at " << x << "," << y << " channel " << c << ": " << turned.channel(x, y, c) << " from "
                        << r << "," << g << "," << b;
    }
  EXPECT_EQ(wrong, 0u);
  // The pattern is mostly colour, so hue and saturation are at stake.
  EXPECT_LT(grey, std::size_t(320 * 180 / 2));
}

TEST(ExportGraphPixels, ColourRingHasTheStyleColourAndOpacity) {
  json::Value card = effect("background", {{"radius", 0}, {"shadow", 0}, {"padding", 0}, {"borderEnabled", true},
                                           {"borderWidth", 64}, {"borderStyle", "light-glass"}});
  const Frame f = render_frame("ring-pixels",
                               flat_clip_doc("red", {{"effects", {card}}, {"transform", {{"scaleX", 0.5},
                                                                                        {"scaleY", 0.5}}}}).doc,
                               320, 180, 15);
  ASSERT_FALSE(f.bytes.empty());
  // The card spans x 80..239 and its ring about 10.7 pixels outside it:
  // 246,248,252 at 0.46 over the background 32,48,64.
  EXPECT_NEAR(f.channel(74, 90, 0), 32 + (246 - 32) * 0.46, 3);
  EXPECT_NEAR(f.channel(74, 90, 1), 48 + (248 - 48) * 0.46, 3);
  EXPECT_NEAR(f.channel(74, 90, 2), 64 + (252 - 64) * 0.46, 3);
  EXPECT_NEAR(f.channel(60, 90, 0), 32, 1);
}

// The matte's mask is black on its left half: there the background shows,
// on the right the source.
TEST(ExportGraphPixels, PersonMatteShowsTheSourceWhereTheMaskIsWhite) {
  ExportDoc d = flat_clip_doc("red", json::Value::object());
  d.asset("m1", "video", mask_clip(), {{"width", 64}, {"height", 36}, {"durationUs", 4000000}});
  d.doc["tracks"]["v1"]["clips"][0]["effects"] =
      json::Value::array({effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"}})});
  const Frame f = render_frame("matte-pixels", d.doc, 320, 180, 15);
  ASSERT_FALSE(f.bytes.empty());
  EXPECT_NEAR(f.channel(40, 90, 0), 32, 1);
  EXPECT_NEAR(f.channel(40, 90, 1), 48, 1);
  EXPECT_NEAR(f.channel(40, 90, 2), 64, 1);
  EXPECT_NEAR(f.channel(280, 90, 0), 255, 4);
  EXPECT_NEAR(f.channel(280, 90, 1), 0, 4);
}

// A card's ring and shadows keep the card's shape and are laid as they
// are: where a matte clears the card the background shows through, neither
// ringed nor shadowed, and a screened card still darkens what lies below it.
TEST(ExportGraphPixels, RingAndShadowsKeepTheCardsShapeUnderAMatteOrABlend) {
  const json::Value card = effect("background", {{"radius", 0}, {"shadow", 100}, {"padding", 0}, {"borderEnabled", true},
                                                 {"borderWidth", 64}, {"borderStyle", "light-glass"}});
  const json::Value half = {{"scaleX", 0.5}, {"scaleY", 0.5}};
  ExportDoc matted = flat_clip_doc("red", {{"transform", half}});
  matted.asset("m1", "video", mask_clip(), {{"width", 64}, {"height", 36}, {"durationUs", 4000000}});
  matted.doc["tracks"]["v1"]["clips"][0]["effects"] =
      json::Value::array({card, effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"}})});
  const Frame m = render_frame("matte-ring-pixels", matted.doc, 320, 180, 15);
  ASSERT_FALSE(m.bytes.empty());
  // The card spans x 80..239, y 45..134; its left half is cleared.
  EXPECT_NEAR(m.channel(110, 90, 0), 32, 2);
  EXPECT_NEAR(m.channel(110, 90, 1), 48, 2);
  EXPECT_NEAR(m.channel(110, 90, 2), 64, 2);
  EXPECT_NEAR(m.channel(74, 90, 2), 64 + (252 - 64) * 0.46, 3);
  EXPECT_NEAR(m.channel(200, 90, 0), 255, 4);
  // Below the ring, a screened white card's shadows are the plain card's.
  const Frame plain =
      render_frame("plain-shadow-pixels", flat_clip_doc("white", {{"transform", half}, {"effects", {card}}}).doc, 320,
                   180, 15);
  const Frame s = render_frame(
      "screen-shadow-pixels",
      flat_clip_doc("white", {{"transform", half}, {"blendMode", "screen"}, {"effects", {card}}}).doc, 320, 180, 15);
  ASSERT_FALSE(s.bytes.empty());
  ASSERT_EQ(s.bytes.size(), plain.bytes.size());
  int darkest = 255;
  for (int y = 146; y < 180; ++y) {
    EXPECT_NEAR(s.channel(160, y, 2), plain.channel(160, y, 2), 2) << y;
    darkest = std::min(darkest, s.channel(160, y, 2));
  }
  EXPECT_LT(darkest, 64 - 8);
  EXPECT_NEAR(s.channel(160, 90, 2), 255, 2);
}

// A source filter and a person matte each merge two streams of the clip:
// the clip still shows on the sequence's last frame, as an unmerged one does.
TEST(ExportGraphPixels, AFilteredOrMattedClipKeepsItsLastFrame) {
  ExportDoc blurred = flat_clip_doc("red", json::Value::object());
  json::Value regions = effect("custom", {{"role", "sourceFilter"}, {"version", 1}});
  regions["parameters"]["filters"] = json::Value::array({{"blur", 0.25, 0.25, 0.5, 0.5, 24}}).dump();
  blurred.doc["tracks"]["v1"]["clips"][0]["effects"] = json::Value::array({regions});
  ExportDoc matted = flat_clip_doc("red", json::Value::object());
  matted.asset("m1", "video", mask_clip(), {{"width", 64}, {"height", 36}, {"durationUs", 4000000}});
  matted.doc["tracks"]["v1"]["clips"][0]["effects"] =
      json::Value::array({effect("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "m1"}})});
  for (const auto& [name, doc] : {std::pair{"blurred-last", &blurred}, std::pair{"matted-last", &matted}}) {
    const Frame f = render_frame(name, doc->doc, 320, 180, 29);
    ASSERT_FALSE(f.bytes.empty()) << name;
    EXPECT_NEAR(f.channel(280, 90, 0), 255, 4) << name;
    EXPECT_NEAR(f.channel(280, 90, 1), 0, 4) << name;
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
