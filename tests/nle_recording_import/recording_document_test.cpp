// The document a recording starts with, built from made-up probes: canvas
// and fit scale, the sound cases, the zoom keyframes and the validator's
// verdict on every case.
#include <gtest/gtest.h>

#include "vexlo/nle/packages/document_validation.h"
#include "vexlo/nle/recording_import/recording_document.h"

namespace vexlo::nle {

using vexlo::media_probe::NleAssetProbe;
using vexlo::nle::recording_import::RecordingDocumentInputs;
using vexlo::nle::recording_import::RecordingImportSource;
using vexlo::nle::recording_import::build_recording_document;
using vexlo::nle::recording_import::recording_audio_sources;
using vexlo::nle::packages::validate_nle_document;

namespace {

using json::Value;
// The builder appends this id to the keys of assets, tracks, clips and keyframes, so the tests can
// work out each expected key from it.
const std::string kId = "1765879200000000";

struct Built {
  RecordingImportSource source;
  Value doc;
};

// A channel count that is missing and one that is 0 are kept apart, as the builder has to cope
// with both. A sample rate is given only when there is sound.
NleAssetProbe probe(std::optional<std::uint64_t> duration_us, std::optional<std::uint32_t> channels) {
  NleAssetProbe p;
  p.file = {1234, 1700000000000, std::string(64, 'a')};
  p.streams.codec = "h264";
  p.streams.duration_us = duration_us;
  p.streams.audio_channels = channels;
  if (channels && *channels != 0) p.streams.sample_rate = 48000;
  return p;
}

// Builds a document from a source without touching the disk; the paths are never opened here. The
// video probe takes its length from the source, while each separate sound file gets a stereo probe
// with the length passed in.
Built build(RecordingImportSource source, std::optional<std::uint32_t> video_channels = std::nullopt,
            std::optional<std::uint64_t> audio_duration_us = std::nullopt) {
  // The source is moved to its final place first, because the inputs refer to it by pointer.
  Built b{std::move(source), {}};
  RecordingDocumentInputs in;
  in.id = kId;
  in.created_at = "2026-12-16T10:00:00+00:00";
  in.source = &b.source;
  in.video_probe = probe(b.source.durationMs * 1000, video_channels);
  in.telemetry_facts = {10, 1700000000000, std::string(64, 'b')};
  in.final_video_path = "/r/demo.vexlo/media/owned/recording.mp4";
  in.final_telemetry_path = "/r/demo.vexlo/media/owned/telemetry.json";
  // The builder's own choice of sound files decides which probes are supplied. The kind becomes
  // part of the file name, so the mixed file, whose kind is "recording", ends up as
  // recording-audio.m4a.
  for (auto& a : recording_audio_sources(b.source))
    in.audio.push_back({a, probe(audio_duration_us, 2), "/r/demo.vexlo/media/owned/" + a.kind + "-audio.m4a"});
  b.doc = build_recording_document(in);
  return b;
}

RecordingImportSource source(std::uint32_t w, std::uint32_t h) {
  RecordingImportSource s;
  s.videoPath = "/r/demo.mp4";
  s.width = w;
  s.height = h;
  s.fps = 30;
  s.durationMs = 5000;
  s.motionPreset = "focused";
  return s;
}

// These helpers return references into the document, so it has to outlive them. A value taken from
// a temporary document must be copied or used within the same expression.
const Value& video_clip(const Value& doc) { return doc["tracks"]["video-track-" + kId]["clips"][0]; }
const Value& sequence(const Value& doc) { return doc["sequences"]["sequence-" + kId]; }
std::vector<std::string> track_ids(const Value& doc) { return sequence(doc)["trackIds"].get<std::vector<std::string>>(); }

// The canvas is 16:9, or 9:16 for a portrait recording, with sides rounded down to even numbers
// and never below 2. A square counts as landscape. For 800x1200 the height stays and 1200 * 9 / 16
// = 675 becomes 674. The scale is the smaller of the two ratios of canvas to recording, here 674 /
// 800 = 0.8425, so the whole picture fits. For 3440x1440 the ratios are 1 and 1934 / 1440, which
// gives 1.0.
TEST(RecordingDocument, CanvasAndFitScaleTable) {
  struct Case {
    std::uint32_t w, h, cw, ch;
    double scale;
  } cases[] = {
      {1920, 1080, 1920, 1080, 1.0}, {1280, 1024, 1280, 720, 0.703125}, {1920, 1200, 1920, 1080, 0.9},
      {1000, 1000, 1000, 562, 0.562}, {800, 1200, 674, 1200, 0.8425},   {1080, 1920, 1080, 1920, 1.0},
      {3440, 1440, 3440, 1934, 1.0},  {1365, 767, 1364, 766, 766.0 / 767}, {1, 1, 2, 2, 2.0},
      {1366, 768, 1366, 768, 1.0},    {1001, 1001, 1000, 562, 562.0 / 1001},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const Built b = build(source(c.w, c.h));
    EXPECT_EQ(sequence(b.doc)["width"], c.cw);
    EXPECT_EQ(sequence(b.doc)["height"], c.ch);
    EXPECT_DOUBLE_EQ(video_clip(b.doc)["transform"]["scaleX"].get<double>(), c.scale);
    // Both axes share one scale, so the picture is never stretched.
    EXPECT_DOUBLE_EQ(video_clip(b.doc)["transform"]["scaleY"].get<double>(), c.scale);
    EXPECT_TRUE(validate_nle_document(b.doc).ok()) << validate_nle_document(b.doc).error().message;
  }
}

TEST(RecordingDocument, SoundCases) {
  const std::string av = "recording-av-" + kId;
  {  // system sound and microphone; the mixed file is ignored
    auto s = source(1920, 1080);
    s.systemAudioPath = "/r/s.m4a";
    s.microphoneAudioPath = "/r/m.m4a";
    s.audioPath = "/r/mix.m4a";
    // The video is given two channels of its own, to show that separate files take precedence over
    // sound inside it as well.
    const Built b = build(s, 2);
    EXPECT_EQ(track_ids(b.doc), (std::vector<std::string>{"video-track-" + kId, "system-audio-track-" + kId,
                                                          "microphone-audio-track-" + kId, "telemetry-track-" + kId}));
    EXPECT_EQ(b.doc["assets"]["system-audio-" + kId]["name"], "Системный звук");
    EXPECT_EQ(b.doc["assets"]["microphone-audio-" + kId]["name"], "Микрофон");
    // The probe reported 2 channels, but the asset says 0 and has no sample rate. The same sound
    // would otherwise be offered twice, once from the video and once from the separate files.
    EXPECT_EQ(b.doc["assets"]["video-" + kId]["audioChannels"], 0u);
    EXPECT_TRUE(b.doc["assets"]["video-" + kId]["sampleRate"].is_null());
    // The shared group id ties the picture to its sound clips.
    EXPECT_EQ(video_clip(b.doc)["linkedGroupId"], av);
    EXPECT_TRUE(validate_nle_document(b.doc).ok());
  }
  {  // microphone only
    auto s = source(1920, 1080);
    s.microphoneAudioPath = "/r/m.m4a";
    const Built b = build(s);
    // A lone microphone file keeps its own kind of track and is not treated as a mixed recording.
    EXPECT_EQ(track_ids(b.doc), (std::vector<std::string>{"video-track-" + kId, "microphone-audio-track-" + kId,
                                                          "telemetry-track-" + kId}));
    EXPECT_EQ(b.doc["tracks"]["microphone-audio-track-" + kId]["clips"][0]["id"], "microphone-audio-clip-" + kId);
  }
  {  // one mixed file
    auto s = source(1920, 1080);
    s.audioPath = "/r/mix.m4a";
    const Built b = build(s);
    const Value& a = b.doc["assets"]["recording-audio-" + kId];
    EXPECT_EQ(a["name"], "Recording audio");
    EXPECT_EQ(a["location"]["path"], "/r/demo.vexlo/media/owned/recording-audio.m4a");
    EXPECT_EQ(a["sampleRate"], 48000u);
    // Sound tracks sit between the video track and the telemetry track, so the first of them has
    // index 1.
    EXPECT_EQ(track_ids(b.doc)[1], "recording-audio-track-" + kId);
  }
  {  // sound inside the video
    const Built b = build(source(1920, 1080), 2);
    EXPECT_EQ(track_ids(b.doc), (std::vector<std::string>{"video-track-" + kId, "audio-track-" + kId,
                                                          "telemetry-track-" + kId}));
    const Value& t = b.doc["tracks"]["audio-track-" + kId];
    EXPECT_EQ(t["name"], "Audio 1");
    // Sound inside the video needs no asset of its own: the audio clip points at the video asset,
    // which here keeps its channels and sample rate.
    EXPECT_EQ(t["clips"][0]["assetId"], "video-" + kId);
    EXPECT_EQ(t["clips"][0]["name"], "Recording audio");
    EXPECT_EQ(t["clips"][0]["linkedGroupId"], av);
    EXPECT_EQ(b.doc["assets"]["video-" + kId]["audioChannels"], 2u);
    EXPECT_EQ(b.doc["assets"]["video-" + kId]["sampleRate"], 48000u);
    EXPECT_TRUE(validate_nle_document(b.doc).ok());
  }
  // An unknown channel count and a count of 0 must give the same result: no audio track, and no
  // group id, as the picture has nothing to be linked with.
  for (std::optional<std::uint32_t> channels : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0}}) {
    // no sound at all
    const Built b = build(source(1920, 1080), channels);
    EXPECT_EQ(track_ids(b.doc), (std::vector<std::string>{"video-track-" + kId, "telemetry-track-" + kId}));
    EXPECT_TRUE(video_clip(b.doc)["linkedGroupId"].is_null());
    EXPECT_TRUE(b.doc["assets"]["video-" + kId]["sampleRate"].is_null());
  }
}

// The excess is how much longer the sound is than the 10 s recording. From 0.25 s up to 30 s, both
// ends included, it is skipped at the front: 11.2 s of sound starts at 1.2 s and plays to its end.
// Outside that range the sound starts at 0, so an excess of 0.2 s or 31 s moves nothing.
TEST(RecordingDocument, AudioOffsetTable) {
  struct Case {
    std::optional<std::int64_t> excess_us;
    std::uint64_t asset_us, start_us;
  } cases[] = {
      {1'200'000, 11'200'000, 1'200'000}, {200'000, 10'200'000, 0}, {31'000'000, 41'000'000, 0},
      {-500'000, 10'000'000, 0},          {250'000, 10'250'000, 250'000}, {30'000'000, 40'000'000, 30'000'000},
      {std::nullopt, 10'000'000, 0},
  };
  for (const auto& c : cases) {
    auto s = source(1920, 1080);
    s.durationMs = 10'000;
    s.audioPath = "/r/mix.m4a";
    std::optional<std::uint64_t> duration;
    // The sum is made in signed numbers because the excess can be negative: -500,000 gives a sound
    // of 9,500,000 us. With no excess the probe has no duration at all.
    if (c.excess_us) duration = static_cast<std::uint64_t>(10'000'000 + *c.excess_us);
    const Built b = build(s, std::nullopt, duration);
    const Value& clip = b.doc["tracks"]["recording-audio-track-" + kId]["clips"][0];
    // Sound that is shorter than the recording, or of unknown length, is entered with the
    // recording's length. The 9.5 s sound above is stored as 10,000,000 us, so the clip never
    // reaches past its asset.
    EXPECT_EQ(b.doc["assets"]["recording-audio-" + kId]["durationUs"], c.asset_us);
    EXPECT_EQ(clip["sourceStartUs"], c.start_us);
    EXPECT_EQ(clip["durationUs"], 10'000'000u);
    EXPECT_EQ(clip["sourceDurationUs"], 10'000'000u);
  }
}

TEST(RecordingDocument, ZoomEffectFollowsTheFlags) {
  // The zoom deliberately runs to 9 s in a recording of 5 s, so that its end has to be cut.
  Value zooms = Value::array({Value{{"startMs", 1000}, {"endMs", 9000}, {"centerX", 0.25}, {"centerY", 0.75},
                                    {"scale", 2.0}, {"mode", "auto"}}});
  auto s = source(1920, 1080);
  s.telemetry = Value{{"autoZooms", zooms}};
  {  // off: manual and no keyframes, even with zooms recorded
    const Built b = build(s);
    const Value& zoom = video_clip(b.doc)["effects"][1];
    EXPECT_EQ(zoom["parameters"]["mode"], "manual");
    EXPECT_EQ(zoom["parameters"]["autoApplyFreshZooms"], false);
    EXPECT_EQ(zoom["keyframes"], Value::array());
  }
  s.autoApplyZooms = true;
  s.connectZooms = true;
  const Built b = build(s);
  const Value& effects = video_clip(b.doc)["effects"];
  // The effects are addressed by position from here on, with the zoom at index 1, so their number
  // is settled first.
  ASSERT_EQ(effects.size(), 4u);
  EXPECT_EQ(effects[0]["kind"], "background");
  EXPECT_EQ(effects[0]["parameters"]["backgroundValue"], "gradient:135:#cfe3d6,#eadbd2");
  EXPECT_EQ(effects[2]["parameters"]["style"], "vexlo");
  EXPECT_EQ(effects[3]["parameters"]["color"], "#71ad91");
  const Value& zoom = effects[1];
  EXPECT_EQ(zoom["parameters"]["mode"], "auto");
  EXPECT_EQ(zoom["parameters"]["connectZooms"], true);
  EXPECT_EQ(zoom["parameters"]["motionPreset"], "focused");
  // The one-segment example: the zoom ends after the 5 s recording, so its
  // way back to 1.0 sits at the recording's end; it eases in over its first
  // 0.4 s and out over its last, and holds its scale and place between.
  const Value expected = json::parse_value(R"([
    {"property":"scale","keyframes":[
      {"id":"zoom-scale-start-)" + kId + R"(","timeUs":0,"value":1.0,"interpolation":"bezier","easing":{"x1":0.22,"y1":1.0,"x2":0.36,"y2":1.0}},
      {"id":"zoom-scale-lead-0-)" + kId + R"(","timeUs":1000000,"value":1.0,"interpolation":"bezier","easing":{"x1":0.22,"y1":1.0,"x2":0.36,"y2":1.0}},
      {"id":"zoom-scale-in-0-)" + kId + R"(","timeUs":1400000,"value":2.0,"interpolation":"bezier","easing":{"x1":0.22,"y1":1.0,"x2":0.36,"y2":1.0}},
      {"id":"zoom-scale-hold-0-)" + kId + R"(","timeUs":4600000,"value":2.0,"interpolation":"bezier","easing":{"x1":0.22,"y1":1.0,"x2":0.36,"y2":1.0}},
      {"id":"zoom-scale-out-0-)" + kId + R"(","timeUs":5000000,"value":1.0,"interpolation":"bezier","easing":{"x1":0.22,"y1":1.0,"x2":0.36,"y2":1.0}}]},
    {"property":"centerX","keyframes":[{"id":"zoom-x-0-)" + kId + R"(","timeUs":1000000,"value":0.25,"interpolation":"linear","easing":null},
      {"id":"zoom-x-hold-0-)" + kId + R"(","timeUs":5000000,"value":0.25,"interpolation":"linear","easing":null}]},
    {"property":"centerY","keyframes":[{"id":"zoom-y-0-)" + kId + R"(","timeUs":1000000,"value":0.75,"interpolation":"linear","easing":null},
      {"id":"zoom-y-hold-0-)" + kId + R"(","timeUs":5000000,"value":0.75,"interpolation":"linear","easing":null}]}
  ])").value();
  // Compares the whole list, so the order of properties and keyframes and every id count as well.
  // The end at 9,000,000 us is cut to 5,000,000, which puts the end of the hold at 5,000,000 -
  // 400,000 = 4,600,000. Both centre tracks close at the cut end too.
  EXPECT_EQ(zoom["keyframes"], expected);
  EXPECT_TRUE(validate_nle_document(b.doc).ok()) << validate_nle_document(b.doc).error().message;

  // An empty zoom list still gives the three tracks; a missing one none.
  s.telemetry = Value{{"autoZooms", Value::array()}};
  // Copied, not bound by reference, because the document it comes from is gone at the end of this
  // statement.
  const Value empty = video_clip(build(s).doc)["effects"][1]["keyframes"];
  ASSERT_EQ(empty.size(), 3u);
  // With no zooms, the scale track keeps just its starting keyframe.
  EXPECT_EQ(empty[0]["keyframes"].size(), 1u);
  // Telemetry without the autoZooms key is not the same as an empty list: no track is made,
  // although automatic zooms are still switched on.
  s.telemetry = Value::object();
  EXPECT_EQ(video_clip(build(s).doc)["effects"][1]["keyframes"], Value::array());
}

TEST(RecordingDocument, NamesProvenanceAndSaturation) {
  auto s = source(1920, 1080);
  // Only the last extension is dropped from the name, so the inner dot stays.
  s.videoPath = "/r/Demo.final.mp4";
  s.windowCapture = true;
  // Times 1000 this is 18446744073709552000, which is 385 above the largest unsigned 64-bit
  // number. The clip's duration has to stop at that largest number and not wrap round to a tiny
  // one.
  s.durationMs = 18446744073709552;
  const Built b = build(s);
  EXPECT_EQ(b.doc["name"], "Demo.final");
  EXPECT_EQ(b.doc["assets"]["video-" + kId]["name"], "Demo.final");
  // The clip has a fixed name, whereas the document and the asset are named after the file.
  EXPECT_EQ(video_clip(b.doc)["name"], "Recording");
  EXPECT_EQ(b.doc["assets"]["video-" + kId]["captureProvenance"]["sourceKind"], "window");
  EXPECT_EQ(video_clip(b.doc)["durationUs"], 18446744073709551615ull);
  // The key is left out altogether for a recording that is not of a window; it is not written as
  // null.
  EXPECT_FALSE(build(source(1920, 1080)).doc["assets"]["video-" + kId].contains("captureProvenance"));
  auto bad = source(1920, 1080);
  // These two bytes are not valid UTF-8 and cannot stand in a JSON string, so the document falls
  // back to a fixed name.
  bad.videoPath = "/r/\xff\xfe.mp4";
  EXPECT_EQ(build(bad).doc["name"], "Recording");
}

}  // namespace
}  // namespace vexlo::nle
