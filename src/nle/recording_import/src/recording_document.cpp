/*
 * Turns a probed recording into the JSON project document: one sequence, its tracks and clips, and
 * the assets they refer to. build_recording_document derives the duration, canvas and fit scale
 * first, then fills the assets and tracks maps, and lets add_audio_files extend both. Those maps
 * are keyed by id, so a separate order vector carries the track order into the sequence. Ids are a
 * fixed prefix plus the import id, and the same strings must be used wherever one part refers to
 * another. Nothing here reads or writes files.
 */
#include "vexlo/nle/recording_import/recording_document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>


namespace vexlo::nle::recording_import {

using vexlo::media_probe::MediaFileFacts;
using vexlo::media_probe::StreamFacts;

namespace {

using json::Value;
// Typed as 64-bit unsigned so that revisions and start times enter the JSON with the same integer
// type as the durations.
constexpr std::uint64_t kZero = 0;

// Rounds down to an even number but never below 2: 1921 gives 1920, while 0, 1 and 3 all give 2.
std::uint32_t even(std::uint32_t v) { return v < 3 ? 2 : (v & ~std::uint32_t{1}); }

// Works in double, so multiplying a large side by nine cannot wrap in 32 bits. 1920 gives 1080,
// and 1366 gives 768.375, rounded to 768.
std::uint32_t nine_sixteenths(std::uint32_t side) {
  double v = std::round(static_cast<double>(side) * 9.0 * 0.0625);
  v = std::clamp(v, 0.0, 4294967295.0);
  return static_cast<std::uint32_t>(v);
}

Value fingerprint(const MediaFileFacts& f) {
  return Value{{"byteLength", f.byte_length}, {"modifiedTimeMs", f.modified_time_ms}, {"partialSha256", f.partial_sha256}};
}

Value optional_text(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

Value owned(const std::string& path) { return Value{{"ownership", "owned"}, {"path", path}}; }

// Takes each sequence's length from its lead byte, where 0 marks a byte that cannot start one, and
// then requires the 10xxxxxx pattern in the bytes that follow. The length test comes before the
// inner loop so that a sequence cut off at the end is rejected without reading past the text.
bool valid_utf8(std::string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const auto c = static_cast<unsigned char>(t[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > t.size()) return false;
    for (std::size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(t[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// The file name without its last extension; a leading dot alone stays.
std::string stem_name(const std::string& path) {
  const std::string stem = std::filesystem::path(path).stem().string();
  // The stem becomes a name in the JSON document, so a file name that is empty or fails the UTF-8
  // check is replaced by a fixed one.
  if (stem.empty() || !valid_utf8(stem)) return "Recording";
  return stem;
}

Value transform(double scale) {
  return Value{{"positionX", 0.0}, {"positionY", 0.0}, {"scaleX", scale}, {"scaleY", scale},
               {"rotation", 0.0},  {"anchorX", 0.5},   {"anchorY", 0.5}};
}

// The clip starts at zero on the timeline and plays at speed 1.0, so timeline and source durations
// are both d. Only source_start moves the part of the asset that is played.
Value clip(const std::string& id, const std::string& name, const std::string& asset, std::uint64_t d,
           std::uint64_t source_start, const Value& link, double scale, Value effects) {
  return Value{{"id", id},
               {"revision", kZero},
               {"name", name},
               {"assetId", asset},
               {"timelineStartUs", kZero},
               {"durationUs", d},
               {"sourceStartUs", source_start},
               {"sourceDurationUs", d},
               {"speed", 1.0},
               {"linkedGroupId", link},
               {"transform", transform(scale)},
               {"crop", Value{{"top", 0.0}, {"right", 0.0}, {"bottom", 0.0}, {"left", 0.0}}},
               {"opacity", 1.0},
               {"audio", Value{{"gainDb", 0.0}, {"muted", false}, {"pan", 0.0}}},
               {"effects", std::move(effects)},
               {"transitionIn", nullptr},
               {"transitionOut", nullptr}};
}

Value track(const std::string& id, const std::string& kind, const std::string& name, Value clips) {
  return Value{{"id", id},         {"revision", kZero}, {"kind", kind},  {"name", name}, {"visible", true},
               {"locked", false},  {"muted", false},    {"solo", false}, {"clips", std::move(clips)}};
}

// Audio longer than the recording by a quarter second up to thirty seconds
// started early: the clip plays its last D microseconds so both ends meet.
std::uint64_t audio_offset(std::uint64_t asset_us, std::uint64_t d) {
  // The subtraction is unsigned, so asset_us must not be below d; add_audio_files ensures that.
  // With d at 10,000,000, an asset of 10,400,000 gives an offset of 400,000, while one of
  // 10,100,000 is under the quarter second and gives 0.
  const std::uint64_t excess = asset_us - d;
  return excess >= 250'000 && excess <= 30'000'000 ? excess : 0;
}

Value video_asset(const RecordingDocumentInputs& in, std::uint64_t d, bool separate) {
  const RecordingImportSource& src = *in.source;
  const std::string& n = in.id;
  const StreamFacts& vs = in.video_probe.streams;
  Value video{{"id", "video-" + n},
              {"revision", kZero},
              {"kind", "video"},
              {"name", stem_name(src.videoPath)},
              {"captureTelemetryAssetId", "telemetry-" + n},
              {"location", owned(in.final_video_path)},
              {"fingerprint", fingerprint(in.video_probe.file)},
              {"offline", false},
              {"durationUs", d},
              {"width", src.width},
              {"height", src.height},
              {"frameRate", Value{{"numerator", src.fps}, {"denominator", 1u}}},
              {"codec", optional_text(vs.codec)},
              {"variableFrameRate", vs.variable_frame_rate}};
  // With separate audio files the video asset is declared silent, whatever its probe found.
  // Otherwise the probed values are used, and null means the probe did not report them, which is
  // different from 0 channels.
  if (separate) {
    video["audioChannels"] = 0u;
    video["sampleRate"] = nullptr;
  } else {
    video["audioChannels"] = vs.audio_channels ? Value(*vs.audio_channels) : Value(nullptr);
    video["sampleRate"] = vs.sample_rate ? Value(*vs.sample_rate) : Value(nullptr);
  }
  if (src.windowCapture)
    video["captureProvenance"] = Value{
        {"sourceKind", "window"},
        {"backend", "x11-window-capture"},
        {"cornerAlphaRepair", Value{{"algorithm", "premultiplied-corner-inward-fill"}, {"version", 1u}}}};
  return video;
}

Value telemetry_asset(const RecordingDocumentInputs& in, std::uint64_t d) {
  return Value{{"id", "telemetry-" + in.id},
               {"revision", kZero},
               {"kind", "telemetry"},
               {"name", "Cursor telemetry"},
               {"location", owned(in.final_telemetry_path)},
               {"fingerprint", fingerprint(in.telemetry_facts)},
               {"offline", false},
               {"durationUs", d},
               {"width", nullptr},
               {"height", nullptr},
               {"frameRate", nullptr},
               {"codec", nullptr},
               {"variableFrameRate", false},
               {"audioChannels", nullptr},
               {"sampleRate", nullptr}};
}

// Channel count and sample rate are fixed values here, not taken from the probe; codec and
// fingerprint do come from it.
Value audio_asset(const StagedAudio& a, const std::string& asset_id, std::uint64_t asset_us) {
  return Value{{"audioChannels", 2u},
               {"codec", optional_text(a.probe.streams.codec)},
               {"durationUs", asset_us},
               {"fingerprint", fingerprint(a.probe.file)},
               {"frameRate", nullptr},
               {"height", nullptr},
               {"id", asset_id},
               {"kind", "audio"},
               {"location", owned(a.final_path)},
               {"name", a.source.name},
               {"offline", false},
               {"revision", kZero},
               {"sampleRate", 48000u},
               {"variableFrameRate", false},
               {"width", nullptr}};
}

// Each staged audio file as an asset and a track of its own, listed before
// the telemetry track.
void add_audio_files(const RecordingDocumentInputs& in, std::uint64_t d, const Value& link, Value& assets,
                     Value& tracks, std::vector<std::string>& order) {
  const std::string& n = in.id;
  for (const StagedAudio& a : in.audio) {
    const std::string& k = a.source.kind;
    // A missing probe duration counts as d, and a shorter one is raised to d, so the clip's range
    // stays within the declared asset length and audio_offset cannot wrap below zero.
    const std::uint64_t asset_us = a.probe.streams.duration_us ? std::max(*a.probe.streams.duration_us, d) : d;
    const std::string asset_id = k + "-audio-" + n;
    assets[asset_id] = audio_asset(a, asset_id, asset_us);
    const std::string track_id = k + "-audio-track-" + n;
    tracks[track_id] = track(track_id, "audio", a.source.name,
                             Value::array({clip(k + "-audio-clip-" + n, a.source.name, asset_id, d,
                                                audio_offset(asset_us, d), link, 1.0, Value::array())}));
    // Inserting before the last entry needs a non-empty list that ends with the telemetry track.
    // System and microphone files thus give video, system, microphone, telemetry.
    order.insert(order.end() - 1, track_id);
  }
}

Value sequences_of(const RecordingDocumentInputs& in, std::uint64_t d, const SequenceCanvas& canvas,
                   const std::vector<std::string>& order) {
  const std::string& n = in.id;
  Value sequence{{"background", "#000000"},
                 {"durationUs", d},
                 {"frameRate", Value{{"denominator", 1u}, {"numerator", in.source->fps}}},
                 {"height", canvas.height},
                 {"id", "sequence-" + n},
                 {"name", "Main sequence"},
                 {"revision", kZero},
                 {"trackIds", order},
                 {"width", canvas.width}};
  Value sequences = Value::object();
  // The key must equal the sequence's own id and the document's activeSequenceId.
  sequences["sequence-" + n] = std::move(sequence);
  return sequences;
}

}  // namespace

// A system or microphone file takes precedence, and audioPath is then ignored. The kinds returned
// are distinct, which keeps the ids built from them unique. An empty result leaves the video's own
// sound as the only candidate.
std::vector<RecordingAudioSource> recording_audio_sources(const RecordingImportSource& source) {
  std::vector<RecordingAudioSource> out;
  if (source.systemAudioPath || source.microphoneAudioPath) {
    if (source.systemAudioPath) out.push_back({*source.systemAudioPath, "system", "Системный звук"});
    if (source.microphoneAudioPath) out.push_back({*source.microphoneAudioPath, "microphone", "Микрофон"});
  } else if (source.audioPath) {
    out.push_back({*source.audioPath, "recording", "Recording audio"});
  }
  return out;
}

// Keeps the longer side and derives the other at 16:9 or 9:16, so the canvas can differ in shape
// from the recording. 1920x1200 gives 1920x1080, 1080x1920 stays as it is, and a square 1000x1000
// counts as landscape and gives 1000x562.
SequenceCanvas recording_sequence_canvas(std::uint32_t width, std::uint32_t height) {
  if (height <= width) {
    const std::uint32_t w = even(width);
    return {w, even(nine_sixteenths(w))};
  }
  const std::uint32_t h = even(height);
  return {even(nine_sixteenths(h)), h};
}

double recording_fit_scale(const SequenceCanvas& canvas, std::uint32_t width, std::uint32_t height) {
  const double sx = static_cast<double>(canvas.width) / static_cast<double>(width);
  const double sy = static_cast<double>(canvas.height) / static_cast<double>(height);
  // std::min returns its first argument when either one is NaN, so only a NaN in sx needs
  // handling.
  if (std::isnan(sx)) return sy;
  return std::min(sx, sy);
}

Value build_recording_document(const RecordingDocumentInputs& in) {
  const RecordingImportSource& src = *in.source;
  const std::string& n = in.id;
  // The conversion stops at the largest 64-bit value instead of wrapping; 12,500 ms gives
  // 12,500,000.
  const std::uint64_t d = recording_duration_us(src.durationMs);
  const SequenceCanvas canvas = recording_sequence_canvas(src.width, src.height);
  const double scale = recording_fit_scale(canvas, src.width, src.height);
  const StreamFacts& vs = in.video_probe.streams;
  const bool separate = !in.audio.empty();
  // The video's own sound gets a track only if there are no separate files and the probe reported
  // at least one channel; an unknown count is treated as no sound.
  const bool video_sound = !separate && vs.audio_channels && *vs.audio_channels != 0;
  // Picture and sound clips share this group id. Without any sound the clip stands alone and the
  // link is null.
  const Value link = separate || video_sound ? Value("recording-av-" + n) : Value(nullptr);

  Value assets = Value::object();
  assets["video-" + n] = video_asset(in, d, separate);
  assets["telemetry-" + n] = telemetry_asset(in, d);
  Value tracks = Value::object();
  tracks["video-track-" + n] =
      track("video-track-" + n, "video", "Video 1",
            Value::array({clip("video-clip-" + n, "Recording", "video-" + n, d, 0, link, scale,
                               recording_clip_effects(n, d, src))}));
  tracks["telemetry-track-" + n] = track("telemetry-track-" + n, "telemetry", "Cursor & clicks", Value::array());
  std::vector<std::string> order{"video-track-" + n, "telemetry-track-" + n};
  // Must run while the telemetry track is still last in order, since the audio tracks are placed
  // just before it.
  add_audio_files(in, d, link, assets, tracks, order);
  if (video_sound) {
    const std::string track_id = "audio-track-" + n;
    // This clip refers to the video asset itself, because the sound is inside that file and has no
    // asset of its own.
    tracks[track_id] = track(track_id, "audio", "Audio 1",
                             Value::array({clip("audio-clip-" + n, "Recording audio", "video-" + n, d, 0, link, 1.0,
                                                Value::array())}));
    // No separate files exist in this branch, so the list has two entries and the track lands
    // between video and telemetry.
    order.insert(order.begin() + 1, track_id);
  }
  return Value{{"activeSequenceId", "sequence-" + n},
               {"assets", std::move(assets)},
               {"createdAt", in.created_at},
               {"documentVersion", 1u},
               {"format", "vexlo-nle-project"},
               {"id", "recording-" + n},
               {"name", stem_name(src.videoPath)},
               {"revision", kZero},
               {"sequences", sequences_of(in, d, canvas, order)},
               {"tracks", std::move(tracks)},
               {"updatedAt", in.created_at}};
}

}  // namespace vexlo::nle::recording_import
