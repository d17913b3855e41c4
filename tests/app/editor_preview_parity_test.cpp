// The editor's paused preview against the export, in the real program on a
// real X server, for a table of documents: a saved montage of a
// three-second 1080p recording imported by the agent; that recording as a
// presentation with a layer of every kind the compositor draws; with a
// person matte; with a motion template; under a text overlay, which only the
// FFmpeg graph exports; and under captions the page paints, plain, with the
// spoken word highlighted, with it popping, word by word, with chosen words
// restyled, in the extended layout (top left, another font, outline and
// soft shadow), and in both; and a presentation the program records,
// edited seven ways in its editor (editor_preview_variants.h). Each is
// saved with Ctrl+S; at ten random
// frames the preview's picture read from the window beside the frame the
// export writes of the saved project at the preview's size, read back with
// FFmpeg.
// The two agree to a luma PSNR of 40 dB or more. The page is never waited
// for by the clock: each frame counts once two readings of the window agree
// and differ from the frame before.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "media_probe.h"
#include "program_agent.h"
#include "screen_text.h"
#include "editor_window.h"
#include "paused_preview.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

// The preview's picture in a 1440×900 window: 1920×1080 fitted into its
// stage, drawn for the screen's pixels. Found in the window once shown.
int kX0 = 0, kY0 = 0, kW = 0, kH = 0;
constexpr int kFps = 30;

std::string window_rgb(Display* d, ::Window w, int x0 = kX0, int y0 = kY0, int width = kW, int height = kH) {
  return paused_preview::window_pixels(d, w, x0, y0, width, height);
}


// The picture's rectangle: where lines through it leave and meet again the
// stage's own colour, read left of the picture. A line stops early where the
// picture is as light as the stage (the recorded pointer paused on it, a
// light title), never late: of a row and a column and then three more each
// way, at the quarters of what the first found, the longest is taken.
bool find_picture(Display* d, ::Window w) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return false;
  const std::string all = window_rgb(d, w, 0, 0, a.width, a.height);
  const auto at = [&](int x, int y) { return all.substr((std::size_t(y) * a.width + x) * 3, 3); };
  const int row = 250, column = 600;
  const std::string stage = at(250, row);
  // The canvas's edge, blended into the stage, is no part of the picture.
  const auto is_stage = [&](int x, int y) {
    const std::string p = at(x, y);
    int off = 0;
    for (int c = 0; c < 3; ++c) off += std::abs(int(static_cast<unsigned char>(p[c])) - int(static_cast<unsigned char>(stage[c])));
    return off < 24;
  };
  using Span = std::pair<int, int>;
  const auto across = [&](int y) {
    Span s{250, 250};
    while (s.first < a.width / 2 && is_stage(s.first, y)) ++s.first;
    s.second = s.first;
    while (s.second < a.width && !is_stage(s.second, y)) ++s.second;
    return s;
  };
  const auto down = [&](int x) {
    Span s{45, 45};
    while (s.first < row && is_stage(x, s.first)) ++s.first;
    s.second = s.first;
    while (s.second < a.height && !is_stage(x, s.second)) ++s.second;
    return s;
  };
  const auto longer = [](Span kept, Span other) { return other.second - other.first > kept.second - kept.first ? other : kept; };
  const Span first_x = across(row), first_y = down(column);
  Span x = first_x, y = first_y;
  for (int quarter = 1; quarter <= 3; ++quarter) {
    y = longer(y, down(first_x.first + (first_x.second - first_x.first) * quarter / 4));
    x = longer(x, across(first_y.first + (first_y.second - first_y.first) * quarter / 4));
  }
  kX0 = x.first, kY0 = y.first, kW = x.second - x.first, kH = y.second - y.first;
  std::printf("picture at %d,%d %dx%d\n", kX0, kY0, kW, kH);
  return kW > 100 && kH > 100;
}

void keep_ppm(const std::string& rgb, const std::string& name, int width = kW, int height = kH) {
  const fs::path folder = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "editor-preview";
  fs::create_directories(folder);
  const fs::path ppm = tmp() / (name + ".ppm");
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n" << rgb;
  }
  run("ffmpeg -v error -y -i '" + ppm.string() + "' '" + (folder / (name + ".png")).string() + "'");
}

// A file of the test's folder made by FFmpeg.
fs::path ffmpeg_file(const std::string& name, const std::string& arguments) {
  const fs::path file = tmp() / name;
  if (!fs::exists(file)) run("ffmpeg -v error -y " + arguments + " '" + file.string() + "'");
  EXPECT_TRUE(fs::exists(file)) << name;
  return file;
}

// Three seconds of FFmpeg's second test picture at 1080p with a tone, with
// a key frame every second as the program's own recordings have: the
// paused preview's jumps then decode from the second before instead of
// from the film's start.
fs::path test_recording() {
  return ffmpeg_file("rec.mp4",
                     "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -f lavfi -i sine=frequency=440:duration=3 "
                     "-c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest");
}

// The program's probe of a package's copy of `source`. Every copy keeps the
// source's bytes and modification time, so the program probes the first one
// alone: the others' answers (and fingerprints) are the same.
json probe_of_copy(const fs::path& source, const fs::path& copy) {
  static std::map<fs::path, json> probes;
  fs::last_write_time(copy, fs::last_write_time(source));
  auto [at, fresh] = probes.try_emplace(source);
  if (fresh) at->second = json::parse(media_probe_text(copy), nullptr, false);
  return at->second;
}

// An asset record of a file the package owns (copied into its media), as
// the page makes one from the program's probe.
json asset_of(const std::string& id, const fs::path& package, const fs::path& source, const std::string& kind = "") {
  const fs::path file = package / "media" / "owned" / source.filename();
  fs::create_directories(file.parent_path());
  // A package shared with an earlier document holds the very copy already.
  std::error_code ec;
  if (fs::file_size(file, ec) != fs::file_size(source)) fs::copy_file(source, file, fs::copy_options::overwrite_existing);
  const json probe = probe_of_copy(source, file);
  EXPECT_TRUE(probe.is_object() && probe.contains("partialSha256")) << file << ": " << probe.dump();
  if (!probe.is_object()) return json::object();
  return {{"id", id},
          {"revision", 0},
          {"kind", kind.empty() ? probe.value("kind", "video") : kind},
          {"name", file.filename().string()},
          {"codec", probe.value("codec", json())},
          {"durationUs", probe.value("durationUs", json())},
          {"frameRate", probe.value("frameRate", json())},
          {"width", probe.value("width", json())},
          {"height", probe.value("height", json())},
          {"audioChannels", probe.value("audioChannels", json())},
          {"sampleRate", probe.value("sampleRate", json())},
          {"variableFrameRate", probe.value("variableFrameRate", false)},
          {"offline", false},
          {"location", {{"ownership", "owned"}, {"path", file.string()}}},
          {"fingerprint",
           {{"byteLength", probe["byteLength"]}, {"modifiedTimeMs", probe["modifiedTimeMs"]}, {"partialSha256", probe["partialSha256"]}}}};
}

json clip_of(const std::string& id, const std::string& asset, long long start, long long duration, json effects = json::array()) {
  return {{"id", id}, {"revision", 0}, {"name", id}, {"assetId", asset}, {"timelineStartUs", start}, {"durationUs", duration},
          {"sourceStartUs", 0}, {"sourceDurationUs", duration}, {"speed", 1}, {"linkedGroupId", nullptr},
          {"transform", {{"positionX", 0}, {"positionY", 0}, {"scaleX", 1}, {"scaleY", 1}, {"rotation", 0}, {"anchorX", 0.5}, {"anchorY", 0.5}}},
          {"crop", {{"top", 0}, {"right", 0}, {"bottom", 0}, {"left", 0}}}, {"opacity", 1},
          {"audio", {{"gainDb", 0}, {"muted", false}, {"pan", 0}}}, {"effects", std::move(effects)},
          {"transitionIn", nullptr}, {"transitionOut", nullptr}};
}

json effect_of(const std::string& kind, json parameters, json keyframes = json::array()) {
  return {{"id", kind + "-" + std::to_string(parameters.size())}, {"revision", 0}, {"kind", kind}, {"enabled", true},
          {"parameters", std::move(parameters)}, {"keyframes", std::move(keyframes)}};
}

json track_of(const std::string& id, const std::string& kind, json clips) {
  return {{"id", id}, {"revision", 0}, {"kind", kind}, {"name", id}, {"visible", true}, {"locked", false},
          {"muted", false}, {"solo", false}, {"clips", std::move(clips)}};
}

// The recording as a presentation, with a layer of every kind the
// program's compositor draws: the card with padding, rounded corners, a
// shadow and glass housing on a gradient, a keyed zoom, the cursor with a
// click ring, colour adjustment and a blurred region of the source, a
// webcam for the first second and a half-transparent image laid over in
// screen blending. A text overlay is no layer of the compositor's (it
// refuses the document as having an unsupported visual layer), and the
// export worker asked here draws only captions painted by the page, so
// neither is among them: each has an entry of its own.
json every_layer_document(const fs::path& package) {
  const fs::path webcam = ffmpeg_file("webcam.mp4", "-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -c:v libx264 "
                                                   "-preset ultrafast -pix_fmt yuv420p");
  const fs::path still = ffmpeg_file("still.png", "-f lavfi -i color=c=0xffa04080:s=400x300,format=rgba -frames:v 1");
  json telemetry{{"cursorSamples", json::array()},
                 {"clicks", {{{"timeMs", 1500}, {"x", 0.4}, {"y", 0.5}, {"button", "left"}}}},
                 {"captureSegments", json::array()}};
  for (int ms = 0; ms <= 3000; ms += 50)
    telemetry["cursorSamples"].push_back({{"timeMs", ms}, {"x", 0.2 + ms / 6000.0}, {"y", 0.5}, {"visible", true}});
  const fs::path telemetry_file = tmp() / "telemetry.json";
  std::ofstream(telemetry_file) << telemetry.dump();

  json doc = json::parse(kEmptyMontage);
  doc["assets"] = {{"rec", asset_of("rec", package, test_recording())}, {"cam", asset_of("cam", package, webcam, "webcam")},
                   {"still", asset_of("still", package, still)},
                   {"cursor", asset_of("cursor", package, telemetry_file, "telemetry")}};
  const json zoom_keys = {{{"property", "scale"},
                           {"keyframes", {{{"id", "z0"}, {"timeUs", 0}, {"value", 1}, {"interpolation", "linear"}},
                                          {{"id", "z1"}, {"timeUs", 2'000'000}, {"value", 1.5}, {"interpolation", "linear"}}}}}};
  json filters = effect_of("custom", {{"role", "sourceFilter"}, {"version", 1}});
  filters["parameters"]["filters"] = json::array({{"blur", 0.25, 0.25, 0.3, 0.3, 24}}).dump();
  const json card = clip_of("card", "rec", 0, 3'000'000, {
      effect_of("background", {{"backgroundType", "gradient"}, {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                               {"padding", 0.08}, {"radius", 24}, {"shadow", 40}, {"borderEnabled", true},
                               {"borderStyle", "light-glass"}}),
      effect_of("zoom", {{"scale", 1}}, zoom_keys),
      effect_of("cursor", {{"telemetryAssetId", "cursor"}, {"style", "vexlo"}, {"scale", 1}, {"smoothing", 0}, {"motionBlur", 0}}),
      effect_of("click", {{"clicksEnabled", true}, {"style", "ring"}, {"color", "#ff0000"}}),
      effect_of("custom", {{"role", "colorAdjust"}, {"version", 1}, {"brightness", 0.05}, {"contrast", 1.1}, {"saturation", 0.8}}),
      filters});
  json cam = clip_of("cam-clip", "cam", 0, 1'000'000, {effect_of("webcam", {{"size", 20}, {"aspectRatio", 1}, {"position", "bottom-right"}})});
  json image = clip_of("image-clip", "still", 500'000, 2'000'000);
  image["blendMode"] = "screen";
  doc["tracks"] = {{"image-track", track_of("image-track", "overlay", {image})},
                   {"webcam-track", track_of("webcam-track", "overlay", {cam})},
                   {"video-track-1", track_of("video-track-1", "video", {card})},
                   {"audio-track-1", track_of("audio-track-1", "audio", json::array())}};
  json& seq = doc["sequences"]["sequence-1"];
  seq["trackIds"] = {"image-track", "webcam-track", "video-track-1", "audio-track-1"};
  seq["durationUs"] = 3'000'000;
  return doc;
}

// The recording under a text overlay of the catalogue's defaults (white
// Inter Tight, centred, no box), which only the FFmpeg graph exports: the
// preview draws it with the same subtitle filter over the compositor's
// frame, on the recording's saturated colours.
json text_over_recording_document(const fs::path& package) {
  json doc = json::parse(kEmptyMontage);
  doc["assets"] = {{"rec", asset_of("rec", package, test_recording())},
                   {"text-1", {{"id", "text-1"}, {"revision", 0}, {"kind", "text"}, {"name", "Hello preview"},
                               {"durationUs", nullptr}, {"width", 1920}, {"height", 1080}, {"location", nullptr},
                               {"offline", false},
                               {"fingerprint", {{"byteLength", 0}, {"modifiedTimeMs", 0}, {"partialSha256", ""}}}}}};
  const json text = effect_of("custom", {{"role", "textOverlay"}, {"text", "Hello preview"}, {"fontFamily", "Inter Tight"},
                                         {"fontWeight", 700}, {"fontSize", 160}, {"color", "#ffffff"}, {"x", 0.5},
                                         {"y", 0.5}, {"backgroundOpacity", 0}});
  doc["tracks"] = {{"text-track", track_of("text-track", "overlay", {clip_of("text-clip", "text-1", 500'000, 2'000'000, {text})})},
                   {"video-track-1", track_of("video-track-1", "video", {clip_of("rec-clip", "rec", 0, 3'000'000)})},
                   {"audio-track-1", track_of("audio-track-1", "audio", json::array())}};
  json& seq = doc["sequences"]["sequence-1"];
  seq["trackIds"] = {"text-track", "video-track-1", "audio-track-1"};
  seq["durationUs"] = 3'000'000;
  return doc;
}

// A document the preview and the export are compared on: what its package
// holds before the program opens it, and what the running editor does to
// it before it is saved by hand as a user would (the project file then
// holds the document the preview draws).
struct Document {
  const char* name;
  // The stem of its export and its kept pictures.
  const char* stem;
  // Its package, made as it is before the program opens it.
  std::function<fs::path(const std::string& stem)> make;
  std::function<void(Bridge&)> edit;
  // Frames at least painted in two seconds of playing. The presentation's
  // exact frames take longer than a frame's time here, and its simplified
  // ones wait for a still of each of its layers' videos, so on a loaded
  // machine none may come in two seconds; the counts must still agree.
  int painted_at_least = 1;
  // Whether playing, once the recording's proxy is made, paints the light
  // copies' frames (as the preview names them) instead of the exact ones:
  // a person matte's recording and mask, and a motion template's master
  // (from a light copy of its own file, which keeps its alpha), too.
  bool plays_light = false;
  // Whether it exports through the FFmpeg graph (the Compatible export), as
  // a document the compositor refuses does, instead of the export worker.
  bool through_graph = false;
  // The least luma PSNR of each frame.
  double least_db = 40.0;
  // Whether the page starts the export through the program's compositor
  // (export.start), as the export dialog does, painting the captions the
  // compositor draws, instead of the test handing the worker the document.
  bool through_page = false;
  // Whether its captions draw their spoken (or emphasised) word in cyan.
  bool lights_words = false;
  // Whether its captions lie in the picture's upper left sixth, not its
  // lower third.
  bool captions_top_left = false;
  // Whether it is exported through the FFmpeg graph as well, its captions
  // then drawn from subtitles, to tell how close the two routes come.
  bool beside_compatible = false;
  // Whether it is instead the presentation the running program records,
  // edited in its editor seven ways, each compared with the export the
  // dialog's defaults make of it.
  bool variants = false;
};

// Whether the package holds a whole proxy: one is renamed into place only
// once made.
bool proxy_made(const fs::path& package) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(package / "cache" / "proxies", ec))
    if (e.path().extension() == ".mp4" && e.path().string().find(".partial") == std::string::npos) return true;
  return false;
}

// A saved montage, empty as the page makes one.
void create_montage(const fs::path& package) {
  const std::string made =
      devtool("nle_create_project", R"({"projectPath":")" + package.string() + R"(","document":)" + kEmptyMontage + "}");
  EXPECT_TRUE(fs::exists(package / "project.json")) << made;
}

// The recording as a presentation on a gradient whose person is cut out by
// a matte in the form the tracking panel writes one: JPEG pictures in an
// MP4, here a soft disc crossing a quarter-size frame, feathered.
json person_matte_document(const fs::path& package) {
  const fs::path mask = ffmpeg_file("matte.mp4", "-f lavfi -i color=c=black:s=480x270:rate=30:duration=3 -vf "
                                                 "\"geq=lum='255*lt(hypot(X-120-2*N\\,Y-135)\\,90)':cb=128:cr=128\" "
                                                 "-c:v mjpeg -q:v 3 -pix_fmt yuvj420p");
  json doc = json::parse(kEmptyMontage);
  doc["assets"] = {{"rec", asset_of("rec", package, test_recording())}, {"matte", asset_of("matte", package, mask)}};
  const json card = clip_of("card", "rec", 0, 3'000'000, {
      effect_of("background", {{"backgroundType", "gradient"}, {"backgroundValue", "gradient:0:#00ff00,#0000ff"},
                               {"padding", 0.05}, {"radius", 0}, {"shadow", 0}}),
      effect_of("custom", {{"role", "matte"}, {"version", 1}, {"maskAssetId", "matte"}, {"feather", 6}, {"choke", 0.1}})});
  doc["tracks"]["video-track-1"]["clips"] = {card};
  doc["sequences"]["sequence-1"]["durationUs"] = 3'000'000;
  return doc;
}

// The recording alone, as a montage, for a motion template to be laid over.
json recording_document(const fs::path& package) {
  json doc = json::parse(kEmptyMontage);
  doc["assets"] = {{"rec", asset_of("rec", package, test_recording())}};
  doc["tracks"]["video-track-1"]["clips"] = {clip_of("rec-clip", "rec", 0, 3'000'000)};
  doc["sequences"]["sequence-1"]["durationUs"] = 3'000'000;
  return doc;
}

// The recording under a caption track: three cues over most of its three
// seconds from a caption document in the package's media, in a style of
// the caption panel's with a yellow face on a navy box with rounded
// corners, raised from the bottom, entering and leaving with the style's
// fade, and the style's further settings (`more`) on top.
json captions_over_recording(const fs::path& package, const json& more) {
  json doc = recording_document(package);
  const fs::path cues = package / "media" / "owned" / "captions-1.json";
  // The first cue's words carry their own times, the others share theirs
  // by their length.
  const json first_words = {{{"startUs", 100'000}, {"endUs", 300'000}}, {{"startUs", 300'000}, {"endUs", 450'000}},
                            {{"startUs", 450'000}, {"endUs", 550'000}}, {{"startUs", 600'000}, {"endUs", 700'000}},
                            {{"startUs", 700'000}, {"endUs", 1'000'000}}};
  std::ofstream(cues) << json{{"cues",
                               {{{"id", "cue-1"}, {"startUs", 100'000}, {"endUs", 1'000'000}, {"text", "Every layer of the export"},
                                 {"words", first_words}},
                                {{"id", "cue-2"}, {"startUs", 1'050'000}, {"endUs", 2'000'000}, {"text", "is drawn by the preview"}},
                                {{"id", "cue-3"}, {"startUs", 2'050'000}, {"endUs", 2'950'000}, {"text", "captions as well"}}}}}
                             .dump();
  doc["assets"]["captions"] = {{"id", "captions"}, {"revision", 0}, {"kind", "caption"}, {"name", "Captions"},
                               {"fingerprint", json::object()}, {"location", {{"ownership", "owned"}, {"path", cues.string()}}}};
  json parameters = {{"fontSize", 64}, {"textColor", "#ffe14d"}, {"backgroundColor", "#1a237e"},
                     {"backgroundOpacity", 0.85}, {"boxRadius", 14}, {"bottomOffset", 0.12},
                     {"maxWidth", 0.8}, {"uppercase", true}, {"animation", "fade"}};
  parameters.update(more);
  doc["tracks"]["caption-track"] =
      track_of("caption-track", "caption", {clip_of("caption-clip", "captions", 0, 3'000'000, {effect_of("caption", parameters)})});
  doc["sequences"]["sequence-1"]["trackIds"].push_back("caption-track");
  return doc;
}

json captioned_recording_document(const fs::path& package) { return captions_over_recording(package, json::object()); }

// The same captions with the spoken word highlighted in cyan: each cue is
// painted once per stretch of one spoken word.
json highlighted_captions_document(const fs::path& package) {
  return captions_over_recording(package, {{"wordAnimation", "highlight"}, {"activeWordColor", "#00e5ff"}});
}

// The same captions with the spoken word popping in cyan: left out of its
// cue's picture and drawn alone over it, growing for 120 ms from its start.
// The first frame compared lies within such a pop.
json popping_captions_document(const fs::path& package) {
  return captions_over_recording(package, {{"wordAnimation", "pop"}, {"activeWordColor", "#00e5ff"}});
}

// The same captions spoken word by word: each word a picture of its own
// entering with a 40 ms fade from its start, every word spoken so far in
// cyan (karaoke), the words to come not shown yet.
json staggered_captions_document(const fs::path& package) {
  return captions_over_recording(package, {{"wordStagger", "word"}, {"animationDurationMs", 40},
                                           {"wordAnimation", "karaoke"}, {"activeWordColor", "#00e5ff"}});
}

// The extended layout's keys of the captions above.
json extended_keys() {
  return {{"extendedStyle", true}, {"horizontalAlign", "left"}, {"verticalAlign", "top"}, {"regionBounded", true},
          {"offsetX", 24}, {"offsetY", 12}, {"fontFamily", "Oswald"}, {"outlineWidth", 3}, {"outlineColor", "#000000"},
          {"shadowEnabled", true}, {"shadowColor", "#000000"}, {"shadowDistance", 8}, {"shadowBlur", 4}, {"shadowOpacity", 0.8}};
}

// The same captions in the extended layout: held in the top-left cell of
// the frame a little off its corner, in the program's Oswald with a black
// outline and a soft dark shadow thrown down and right, over the navy box.
json extended_captions_document(const fs::path& package) { return captions_over_recording(package, extended_keys()); }

// The word styles of the captions below: the listed words emphasised,
// larger, bolder and in cyan, and a rule giving another word a red box of
// its own and the second cue's first word a smaller size, as the caption
// panel writes its word styles.
json styled_words_keys() {
  const json rules = {{{"text", "export"}, {"color", "#ffffff"}, {"background", "#c62828"}, {"backgroundOpacity", 0.9}},
                      {{"cueId", "cue-2"}, {"word", 0}, {"scale", 0.8}}};
  return {{"emphasisMode", "words"}, {"emphasisWords", "layer; preview; well"}, {"emphasisColor", "#00e5ff"},
          {"emphasisScale", 1.3}, {"emphasisWeight", 900}, {"wordStyles", rules.dump()}};
}

// The same captions with chosen words restyled.
json styled_words_captions_document(const fs::path& package) { return captions_over_recording(package, styled_words_keys()); }

// Both: the restyled words in the extended layout, in the weights Oswald
// has.
json extended_styled_words_document(const fs::path& package) {
  json keys = extended_keys();
  keys.update(styled_words_keys());
  return captions_over_recording(package, keys);
}

// A saved montage of its own, empty as the page makes one.
fs::path own_montage(const std::string& stem) {
  const fs::path package = tmp() / (stem + ".vexlo");
  create_montage(package);
  return package;
}

// The package's project file written over the empty montage's, as the
// program writes one; the media it names are the package's own. The
// documents written whole share one package, as a user reopens one project
// edited another way: its proxy of the recording, made once by the first
// program to open it (its grant names the package's path), is reused by
// every later one instead of each encoding its own.
std::function<fs::path(const std::string&)> written(json (*document)(const fs::path&)) {
  return [document](const std::string&) {
    const fs::path package = tmp() / "documents.vexlo";
    if (!fs::exists(package / "project.json")) create_montage(package);
    // The program before kept what it drew against a crash of its own (it
    // is ended, not closed): brought back, that would be the document shown
    // instead of the one written here.
    std::error_code ec;
    for (const auto& checkpoint : fs::directory_iterator(package / "recovery" / "checkpoints", ec)) fs::remove(checkpoint);
    if (fs::exists(package / "recovery" / "journal.jsonl")) std::ofstream(package / "recovery" / "journal.jsonl", std::ios::trunc);
    std::ofstream(package / "project.json") << document(package).dump(2);
    return package;
  };
}

// The editor's document once it has opened it.
json ready_state(Bridge& agent) {
  json state;
  EXPECT_TRUE(wait_for([&] { return (state = agent.ask("editor.state", json::object())["result"])["ready"] == true; }, 60s));
  return state;
}

// An edit a person makes, so that Ctrl+S has something to save.
void lock_track(Bridge& agent, const std::string& track) {
  const json added = agent.ask("editor.applyCommands",
                               {{"expectedRevision", ready_state(agent)["revision"]},
                                {"commands", {{{"type", "setTrack"}, {"trackId", track}, {"flag", "locked"}, {"value", true}}}}});
  EXPECT_EQ(added["ok"], true) << added.dump();
}

// The title card rendered by the program's motion job at the sequence's
// size for the recording's three seconds, and placed at its start on a
// track of its own, as the track list's template button does.
void place_title_card(Bridge& agent) {
  // A render may take minutes on a loaded machine.
  constexpr long kRenderMs = 600000;
  const json made = agent.ask("motion.create", {{"expectedRevision", ready_state(agent)["revision"]},
                                                {"templateId", "title-card"}, {"durationUs", 3'000'000}}, kRenderMs);
  ASSERT_EQ(made["ok"], true) << made.dump();
  const json placed = agent.ask("motion.place", {{"expectedRevision", ready_state(agent)["revision"]},
                                                 {"assetId", made["result"]["assetId"]}, {"atUs", 0}});
  EXPECT_EQ(placed["ok"], true) << placed.dump();
}

const Document kDocuments[] = {
    {"an imported recording", "imported", own_montage,
     [](Bridge& agent) {
       const json imported = agent.ask("media.import", {{"paths", {test_recording().string()}}});
       EXPECT_EQ(imported["ok"], true) << imported.dump();
     },
     1, true},
    {"every layer kind", "every-layer", written(every_layer_document),
     // An edit a person makes, so that Ctrl+S has something to save.
     [](Bridge& agent) { lock_track(agent, "image-track"); }, 0},
    {"a person matte", "person-matte", written(person_matte_document), [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, true},
    {"a motion template", "motion-template", written(recording_document), place_title_card, 0, true},
    {"a text overlay over the recording", "text-over", written(text_over_recording_document),
     [](Bridge& agent) { lock_track(agent, "text-track"); }, 0, false, true},
    {"captions over the recording", "captions", written(captioned_recording_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true},
    {"highlighted captions over the recording", "highlighted-captions", written(highlighted_captions_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, true},
    {"popping captions over the recording", "popping-captions", written(popping_captions_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, true},
    {"staggered captions over the recording", "staggered-captions", written(staggered_captions_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, true},
    {"extended captions over the recording", "extended-captions", written(extended_captions_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, false, true, true},
    {"captions with styled words over the recording", "styled-words-captions", written(styled_words_captions_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, true},
    {"extended captions with styled words over the recording", "extended-styled-words", written(extended_styled_words_document),
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, false, 40.0, true, false, true, true},
    // Recorded by the running program itself: its make is never called.
    {"a recorded presentation edited seven ways", "refused-edits", own_montage,
     [](Bridge& agent) { lock_track(agent, "video-track-1"); }, 0, false, true, 40.0, false, false, false, false, true},
};

class EditorPreview : public ::testing::TestWithParam<Document> {};

void PrintTo(const Document& document, std::ostream* os) { *os << document.name; }

// The whole window kept among the test shots; "" to stream into a failure.
std::string keep_window(Display* d, ::Window w, const std::string& name) {
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  keep_ppm(window_rgb(d, w, 0, 0, a.width, a.height), name, a.width, a.height);
  return "";
}

// Whether the picture shown is a drawn one: not the black of a timeline
// with nothing on it yet.
bool drawn(Display* d, ::Window w) {
  const std::string samples = window_rgb(d, w, kX0 + kW / 14, kY0 + kH / 2, 1, 1) + window_rgb(d, w, kX0 + 2, kY0 + 2, 1, 1);
  return std::any_of(samples.begin(), samples.end(), [](char c) { return c != '\0'; });
}

// Whether the preview says it shows an exact frame, `find` places the
// picture, it is drawn, and it is the same 100 ms later.
template <class Find>
bool exact_picture_settled(Bridge& agent, Display* d, ::Window editor, Find find) {
  if (agent.ask("playback.state", json::object())["result"]["preview"] != "exact") return false;
  if (!find(d, editor) || !drawn(d, editor)) return false;
  const std::string a = window_rgb(d, editor);
  std::this_thread::sleep_for(100ms);
  return a == window_rgb(d, editor) && find(d, editor);
}

// The share of the picture's lower third (or its upper left sixth) in the
// caption style's navy box (its colour at 85 % over the recording's
// stripes): no stripe of the recording is dark in red and green with a
// middling blue.
double caption_box_share(const std::string& rgb, bool top_left = false) {
  long long box = 0, all = 0;
  for (int y = top_left ? 0 : kH * 2 / 3; y < (top_left ? kH / 3 : kH); ++y)
    for (int x = 0; x < (top_left ? kW / 2 : kW); ++x, ++all) {
      const auto c = [&](int k) { return int(static_cast<unsigned char>(rgb[(std::size_t(y) * kW + x) * 3 + k])); };
      if (c(0) < 80 && c(1) < 80 && c(2) >= 90 && c(2) <= 170) ++box;
    }
  return all ? double(box) / double(all) : 0;
}

// The cyan pixels of the picture's lower third with the caption's navy box
// within 8 pixels on either side: the lit word's strokes. The recording's
// cyan bar has navy on one side at most, where the box ends.
long long lit_word_pixels(const std::string& rgb) {
  const auto px = [&](int x, int y, int k) { return int(static_cast<unsigned char>(rgb[(std::size_t(y) * kW + x) * 3 + k])); };
  const auto navy = [&](int x, int y) { return px(x, y, 0) < 80 && px(x, y, 1) < 80 && px(x, y, 2) >= 90 && px(x, y, 2) <= 170; };
  long long lit = 0;
  for (int y = kH * 2 / 3; y < kH; ++y)
    for (int x = 8; x < kW - 8; ++x) {
      if (px(x, y, 0) >= 100 || px(x, y, 1) <= 170 || px(x, y, 2) <= 190) continue;
      bool left = false, right = false;
      for (int dx = 1; dx <= 8; ++dx) left = left || navy(x - dx, y), right = right || navy(x + dx, y);
      lit += left && right;
    }
  return lit;
}

// The export the page starts at the preview's size through the program's
// compositor, followed to its end; the job's last record.
std::string export_through_page(Bridge& agent, const fs::path& out) {
  const json started = agent.ask("export.start", {{"outputPath", out.string()}, {"overwrite", true}, {"pipeline", "vaderaziz"},
                                                  {"quality", "quality"}, {"resolution", kH}, {"width", kW}});
  if (started["ok"] != true) return started.dump();
  json job;
  const bool ended = wait_for([&] {
    job = agent.ask("jobs.get", {{"jobId", started["result"]["jobId"]}});
    const json phase = job["result"]["phase"];
    return phase == "completed" || phase == "failed" || phase == "cancelled";
  }, 600s);
  return (ended ? "" : "never ended: ") + job.dump();
}

// The window's picture once the page shows the exact frame asked. A jump
// first shows the proxy's frame once the proxy is made; the page says when
// the exact frame has replaced it. The page may say so of the frame before
// just as the proxy's frame of this one is shown, so the window counts only
// while it says so before and after two readings, and a third reading after
// that agrees; and only once it differs from the picture `before`.
bool settled_picture(Bridge& agent, Display* d, ::Window editor, const std::string& before, std::string& shown) {
  const auto exact = [&] { return agent.ask("playback.state", json::object())["result"]["preview"] == "exact"; };
  return wait_for([&] {
    if (!exact()) return false;
    const std::string a = window_rgb(d, editor);
    std::this_thread::sleep_for(100ms);
    shown = window_rgb(d, editor);
    return a == shown && shown != before && exact() && window_rgb(d, editor) == shown;
  }, 30s);
}

}  // namespace
}  // namespace vexlo::test

#include "editor_preview_variants.h"

namespace vexlo::test {
namespace {

TEST_P(EditorPreview, PausedFramesMatchTheExportAtTenRandomTimes) {
  const Document& c = GetParam();
  keep_display_alive();
  // Closed however the test ends: a failed assertion returns early, and the
  // leak checker would then fail the program for the display it left open.
  const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  Display* d = display.get();
  ASSERT_TRUE(d);
  XSetErrorHandler(ignore_vanished_windows);
  if (c.variants) {
    presentation_variants(d);
    return;
  }
  const std::string stem = c.stem;
  const fs::path package = c.make(stem);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const json initial = json::parse(std::ifstream(package / "project.json"), nullptr, false);
  ASSERT_TRUE(initial.is_object());

  fs::remove(Bridge::session_file());
  setenv("VEXLO_NLE_PROJECT", package.string().c_str(), 1);
  setenv("VEXLO_OPEN_NLE", "1", 1);
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  Program program(program_log());
  ASSERT_TRUE(program.ok());
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file());
  ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; }, 90s));
  c.edit(agent);
  ::Window editor = 0;
  ASSERT_TRUE(wait_for([&] {
    editor = static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
    return editor != 0;
  }, 60s));

  // Saved by hand once the edit is made.
  const long long first_revision = initial.value("revision", 0LL);
  const auto saved = [&] {
    std::ifstream in(package / "project.json");
    const json doc = json::parse(in, nullptr, false);
    return doc.is_object() && doc["assets"].is_object() && !doc["assets"].empty() &&
                   doc.value("revision", 0LL) > first_revision
               ? doc
               : json();
  };
  ASSERT_TRUE(wait_for([&] {
    run("xdotool windowfocus " + std::to_string(editor) + " mousemove --window " + std::to_string(editor) +
        " 100 600 click 1 key --clearmodifiers ctrl+s 2>/dev/null");
    return wait_for([&] { return !saved().is_null(); }, 5s);
  }, 60s));
  const json doc = saved();

  std::mt19937 random(83);
  std::uniform_int_distribution<int> pick(0, 3 * kFps - 1);
  std::vector<int> frames;
  for (int i = 0; i < 10; ++i) frames.push_back(pick(random));

  // The preview's picture once it shows the exact frame of the end of the
  // recording: its place and size, at which the export is asked for.
  agent.ask("playback.seek", {{"timeUs", 2'900'000}});
  ASSERT_TRUE(wait_for([&] { return exact_picture_settled(agent, d, editor, find_picture); }, 30s)) << c.name << ": the preview never showed an exact picture ("
            << agent.ask("playback.state", json::object()).dump() << ")" << keep_window(d, editor, stem + "-not-exact");
  const fs::path out = tmp() / (stem + "-parity.mp4");
  const json request{{"document", doc}, {"sequenceId", doc["activeSequenceId"]}, {"videoOutput", out.string()},
                     {"width", kW}, {"height", kH}, {"fps", kFps}, {"quality", "quality"}};
  std::ofstream(tmp() / "parity-request.json") << request.dump();
  const auto exporting = std::chrono::steady_clock::now();
  const std::string worker =
      c.through_page ? export_through_page(agent, out)
      : c.through_graph
          ? devtool("nle_start_export",
                    json{{"request",
                          {{"document", doc}, {"sequenceId", doc["activeSequenceId"]}, {"outputPath", out.string()},
                           {"pipeline", "compatible"}, {"quality", "quality"}, {"hardwarePreference", false},
                           {"outputWidth", kW}, {"outputHeight", kH}, {"outputFps", kFps}}}}
                        .dump(),
                    given_to_window(doc, out))
          : run(std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo --vexlo-d3d11-export-worker '" +
                (tmp() / "parity-request.json").string() + "' 2>&1");
  std::printf("%s: %d frames exported at %dx%d in %.1f s\n", c.name, 3 * kFps, kW, kH,
              std::chrono::duration<double>(std::chrono::steady_clock::now() - exporting).count());
  ASSERT_TRUE(fs::exists(out)) << c.name << ": " << worker << keep_window(d, editor, stem + "-refused");
  const fs::path compatible = tmp() / (stem + "-compatible.mp4");
  if (c.beside_compatible) {
    const std::string graph = devtool("nle_start_export", json{{"request", {{"document", doc}, {"sequenceId", doc["activeSequenceId"]},
                                                                             {"outputPath", compatible.string()}, {"pipeline", "compatible"},
                                                                             {"quality", "quality"}, {"hardwarePreference", false},
                                                                             {"outputWidth", kW}, {"outputHeight", kH}, {"outputFps", kFps}}}}
                                                               .dump(),
                                      given_to_window(doc, compatible));
    ASSERT_TRUE(fs::exists(compatible)) << c.name << ": " << graph;
  }

  // Each film decoded once, to the last frame read of it: every frame's
  // luma, and the colour of the first frame, or of every frame where the
  // two routes are compared.
  const int last = *std::max_element(frames.begin(), frames.end()) + 1, first = frames.front() + 1;
  const std::vector<std::string> export_gray = film_frames(out, "gray", last),
                                 export_rgb = film_frames(out, "rgb24", c.beside_compatible ? last : first);
  std::vector<std::string> graph_gray, graph_rgb;
  if (c.beside_compatible) graph_gray = film_frames(compatible, "gray", last), graph_rgb = film_frames(compatible, "rgb24", first);
  std::string before = window_rgb(d, editor);
  for (int n : frames) {
    const long long time_us = (static_cast<long long>(n) * 1'000'000 + kFps - 1) / kFps;
    agent.ask("playback.seek", {{"timeUs", time_us}});
    std::string shown;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(settled_picture(agent, d, editor, before, shown)) << c.name << ": frame " << n << " never settled";
    std::printf("%s, frame %d settled in %.1f s\n", c.name, n,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    before = shown;
    const auto frame_of = [&](const std::vector<std::string>& film) { return n < int(film.size()) ? film[n] : std::string(); };
    const std::string exported = frame_of(export_gray);
    ASSERT_EQ(exported.size() * 3, shown.size());
    const double db = paused_preview::luma_db(shown, exported);
    std::printf("%s, frame %d: luma PSNR %.1f dB\n", c.name, n, db);
    if (c.beside_compatible) {
      const std::string graph_frame = frame_of(graph_gray);
      ASSERT_EQ(graph_frame.size() * 3, shown.size());
      const double routes_db = paused_preview::luma_db(frame_of(export_rgb), graph_frame);
      std::printf("%s, frame %d: the export against the Compatible one, luma PSNR %.1f dB\n", c.name, n, routes_db);
      // The two renderers draw glyphs and blur apart, so the bound is looser
      // than the preview's; a font sized by its em instead of its ascent and
      // descent, or a block placed off its anchor, falls under it.
      EXPECT_GE(routes_db, 28.0) << c.name << ": frame " << n;
    }
    if (n == frames.front()) {
      const std::string exported_rgb = frame_of(export_rgb);
      ASSERT_EQ(exported_rgb.size(), shown.size());
      if (c.beside_compatible) keep_ppm(frame_of(graph_rgb), stem + "-compatible-" + std::to_string(n));
      keep_ppm(shown, stem + "-preview-" + std::to_string(n));
      keep_ppm(exported_rgb, stem + "-export-" + std::to_string(n));
      // Captions missing from both would agree as well: the first frame
      // lies inside a cue, whose navy box covers a tenth of the picture's
      // lower third in each (the recording alone: under 1 %).
      if (c.through_page) {
        EXPECT_GT(caption_box_share(shown, c.captions_top_left), 0.04) << c.name << ": the preview's frame " << n;
        EXPECT_GT(caption_box_share(exported_rgb, c.captions_top_left), 0.04) << c.name << ": the export's frame " << n;
        if (c.captions_top_left) {
          EXPECT_LT(caption_box_share(exported_rgb), 0.01) << c.name << ": the export's frame " << n;
        }
      }
      // Within a cue some word is always being spoken (or emphasised), lit
      // in both.
      if (c.lights_words) {
        EXPECT_GT(lit_word_pixels(shown), 40) << c.name << ": the preview's frame " << n;
        EXPECT_GT(lit_word_pixels(exported_rgb), 40) << c.name << ": the export's frame " << n;
      } else if (c.through_page) {
        EXPECT_EQ(lit_word_pixels(exported_rgb), 0) << c.name << ": the export's frame " << n;
      }
      keep_window(d, editor, stem + "-window-" + std::to_string(n));
    }
    EXPECT_GE(db, c.least_db) << c.name << ": frame " << n;
  }

  // Playing for two seconds from the start: the page counts each
  // frame the playhead passed as due and each it painted, none painted that
  // was not due; the paused frames above were never counted.
  agent.ask("playback.seek", {{"timeUs", 0}});
  agent.ask("playback.play", json::object());
  std::this_thread::sleep_for(2s);
  const json played = agent.ask("playback.state", json::object())["result"];
  agent.ask("playback.pause", json::object());
  ASSERT_TRUE(played["frames"].is_object()) << played.dump();
  const int due = played["frames"].value("due", -1), painted = played["frames"].value("painted", -1),
            exact = played["frames"].value("exact", -1);
  std::printf("%s, playing 2 s: %d frames due, %d painted, %d of them exact\n", c.name, due, painted, exact);
  EXPECT_GE(due, 40);
  EXPECT_LE(due, 90);
  EXPECT_GE(painted, c.painted_at_least);
  EXPECT_LE(painted, due);
  EXPECT_LE(exact, painted);
  if (c.plays_light) {
    // With the proxy made, the played frames come from its light copy, which
    // the program draws in a fraction of an exact frame's time; the preview
    // names the picture it shows while playing. No count of frames is asked
    // for, which a loaded or instrumented build could not give.
    ASSERT_TRUE(wait_for([&] { return proxy_made(package); }, 120s)) << "no proxy was made";
    // Each play starts from an exact paused frame, so a light picture seen
    // while playing was painted by playing. A jump while paused shows the
    // light frame first and then the exact one; the exact one is awaited
    // only after the light one was seen (or looked for a while), since the
    // frame before the jump was exact too.
    const auto preview = [&] { return agent.ask("playback.state", json::object())["result"].value("preview", ""); };
    const auto play_from_start = [&] {
      agent.ask("playback.seek", {{"timeUs", 0}});
      (void)wait_for([&] { return preview() == "light"; }, 10s);
      EXPECT_TRUE(wait_for([&] { return preview() == "exact"; }, 60s));
      agent.ask("playback.play", json::object());
    };
    play_from_start();
    std::string shown;
    const bool light = wait_for([&] {
      const json state = agent.ask("playback.state", json::object())["result"];
      shown = state.value("preview", "");
      if (state["playing"] != true) {
        play_from_start();
        return false;
      }
      return shown == "light";
    }, 60s);
    // A picture of the window while it plays the light frames, kept among
    // the test shots to be looked at.
    if (light) keep_window(d, editor, stem + "-playing-light");
    const json frames = agent.ask("playback.state", json::object())["result"]["frames"];
    agent.ask("playback.pause", json::object());
    EXPECT_TRUE(light) << "playing showed " << shown << " frames (" << frames.dump() << ")";
    std::printf("%s, playing from the light copy: %s\n", c.name, frames.dump().c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Documents, EditorPreview, ::testing::ValuesIn(kDocuments),
                         [](const ::testing::TestParamInfo<Document>& info) {
                           std::string name = info.param.stem;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace vexlo::test
