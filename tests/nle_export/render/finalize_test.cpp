// The render loop over a stand-in compositor, and the finalising FFmpeg run
// on what it writes: audio mixed in, parameter sets out of the stream,
// cancel and failure leaving the files the exporting side expects.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "compositor_fixture.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/render/frame_timing.h"
#include "vexlo/nle/export/render/mp4_finalize.h"

namespace vexlo::nle::testing {

using vexlo::nle::export_render::BgraFrame;
using vexlo::nle::export_render::CompositorExportPlan;
using vexlo::nle::export_render::CompositorRenderRequest;
using vexlo::nle::export_render::FrameCompositor;
using vexlo::nle::export_render::FrameTimes;
using vexlo::nle::export_render::build_compositor_audio_arguments;
using vexlo::nle::export_render::build_compositor_audio_graph;
using vexlo::nle::export_render::compositor_audio_graph_path;
using vexlo::nle::export_render::export_frame_times;
using vexlo::nle::export_render::finalize_compositor_mp4;
using vexlo::nle::export_render::kFinalizeStderrCutMark;
using vexlo::nle::export_render::kFinalizeStderrLimit;
using vexlo::nle::export_render::kInlineAudioGraphLimit;
using vexlo::nle::export_render::place_compositor_audio_graph;
using vexlo::nle::export_render::render_compositor_export;
using vexlo::nle::export_render::render_with_compositor;
using vexlo::nle::export_render::resolve_compositor_export_plan;
using vexlo::nle::export_render::export_frame_count;

namespace {

// Solid colour frames; fails at the given frame when asked.
class SolidCompositor final : public FrameCompositor {
 public:
  // The frame number counts from 0, so 10 lets ten frames through and fails the eleventh call.
  explicit SolidCompositor(std::optional<std::size_t> fail_at = std::nullopt) : fail_at_(fail_at) {}
  // Ignores segment and time and overwrites the whole picture, so nothing from an earlier frame
  // can show through. The failure check comes before the count, so a failing call is not counted.
  Status compose_segment(std::size_t, std::uint64_t, bool, BgraFrame& frame) override {
    if (fail_at_ && frames_ == *fail_at_) return make_error("TEST", "stand-in failed at frame 10");
    ++frames_;
    // Four bytes a pixel in blue, green, red, alpha order: a bluish, fully opaque colour.
    for (std::size_t i = 0; i < frame.pixels.size(); i += 4) {
      frame.pixels[i] = 200;
      frame.pixels[i + 1] = 100;
      frame.pixels[i + 2] = 50;
      frame.pixels[i + 3] = 255;
    }
    return {};
  }
  // Overlays and captions report success and leave the picture alone, so the solid colour is what
  // gets encoded.
  Status compose_image_overlay(std::size_t, std::uint64_t, BgraFrame&) override { return {}; }
  Status draw_captions(std::uint64_t, BgraFrame&) override { return {}; }
  void release_segment(std::size_t) override {}

 private:
  std::optional<std::size_t> fail_at_;
  // Counts over the life of the object, not per render, so a case that relies on the failing frame
  // needs a fresh compositor.
  std::size_t frames_ = 0;
};

// Sets the canvas and durations and leaves the rest of the plan at its defaults. The sequence and
// its primary content end together.
CompositorExportPlan stand_in_plan(std::uint64_t duration_us, std::uint32_t width = 64, std::uint32_t height = 36) {
  CompositorExportPlan plan;
  plan.sequenceId = "s1";
  plan.canvasWidth = width;
  plan.canvasHeight = height;
  plan.sequenceDurationUs = duration_us;
  plan.primaryDurationUs = duration_us;
  return plan;
}

// Runs the loop at 30 fps. The cancel flag is fixed before the loop starts, so a cancelled case
// tests a request that was already withdrawn.
Status render(const CompositorExportPlan& plan, const std::string& out, FrameCompositor& compositor,
              std::uint32_t width = 64, std::uint32_t height = 36, std::string quality = "fast",
              bool cancelled = false) {
  const std::atomic<bool> cancel{cancelled};
  // The request holds a pointer to the plan, which must therefore outlive the call.
  CompositorRenderRequest request{&plan, out, std::move(quality), width, height, 30};
  return render_with_compositor(request, compositor, cancel);
}

// Turns success into text too, so one string comparison covers both outcomes and prints the real
// error when it fails.
std::string message(const Status& s) { return s.ok() ? std::string("<ok>") : s.error().message; }

TEST(RenderLoop, FrameTimes) {
  // The count rounds up: 1,000,000 µs at 29 fps is exactly 29 frames, while 1,000,017 µs at 60 fps
  // is 60.001 frames and needs 61.
  EXPECT_EQ(export_frame_count(1000000, 29), 29u);
  EXPECT_EQ(export_frame_count(1000017, 60), 61u);
  // There is at least one frame, even for 1 µs or for a zero duration and zero rate, which must
  // not lead to a division by zero.
  EXPECT_EQ(export_frame_count(1, 30), 1u);
  EXPECT_EQ(export_frame_count(0, 0), 1u);
  // Frame 29 starts at 29/30 s, which is 9,666,666.67 units of 100 ns and is rounded down. Its end
  // meets the sequence end at 10,000,000 exactly.
  const FrameTimes last = export_frame_times(29, 30, 1000000);
  EXPECT_EQ(last.t100, 9666666u);
  EXPECT_EQ(last.end100, 10000000u);
  EXPECT_EQ(last.sceneTimeUs, 966666u);
  EXPECT_EQ(last.outTimeUs, 1000000u);
  // A full frame would last 333,333 units, but the sequence is 1 µs long, so the frame is cut to
  // 10 units.
  const FrameTimes only = export_frame_times(0, 30, 1);
  EXPECT_EQ(only.end100 - only.t100, 10u);
  EXPECT_EQ(only.sceneTimeUs, 0u);
}

// Covers requests refused for their settings, one cancelled in advance and one that breaks midway.
// All must leave neither the output nor its partial file.
TEST(RenderLoop, RefusalsAndFailuresLeaveNoFile) {
  const std::string out = (scratch() / "loop.mp4").string();
  struct Case {
    std::uint32_t width, height;
    std::string quality;
    bool cancelled;
    std::optional<std::size_t> fail_at;
    std::string expected;
  };
  // At 1 µs this plan has a single frame, which keeps the two full renders at the end of the test
  // short.
  const CompositorExportPlan full_hd = stand_in_plan(1, 1920, 1080);
  for (const Case& c : std::vector<Case>{
           {1000, 1000, "fast", false, std::nullopt, "D3D11 v1 output aspect must match the authored sequence canvas"},
           {1280, 720, "Balanced", false, std::nullopt, "D3D11 surface quality Balanced is not implemented"},
           {0, 720, "fast", false, std::nullopt, "Compositor output raster or frame rate is invalid"},
           {64, 36, "fast", true, std::nullopt, "cancelled"},
           {64, 36, "fast", false, 10, "stand-in failed at frame 10"}}) {
    SCOPED_TRACE(c.expected);
    // A new compositor for each case starts its frame count at 0.
    SolidCompositor compositor(c.fail_at);
    // The 64-wide cases get a one-second plan of 30 frames, enough for the failure at frame 10 to
    // be reached. The others need the 16:9 full-HD canvas for the aspect check.
    const CompositorExportPlan plan = c.width == 64 ? stand_in_plan(1000000) : full_hd;
    EXPECT_EQ(message(render(plan, out, compositor, c.width, c.height, c.quality, c.cancelled)), c.expected);
    EXPECT_FALSE(stdfs::exists(out));
    EXPECT_FALSE(stdfs::exists(out + ".partial"));
  }
  // Near-matching rasters pass the aspect check.
  for (auto [w, h] : {std::pair{1280u, 720u}, {854u, 480u}}) {
    // 1280x720 matches 16:9 exactly. 854x480 gives 1.7792 against 1.7778, because a whole even
    // width cannot hit the ratio, so the check has to allow a small difference.
    SolidCompositor compositor;
    EXPECT_EQ(message(render(full_hd, out, compositor, w, h)), "<ok>");
    EXPECT_TRUE(stdfs::exists(out));
  }
}

// The CPU compositor in this process: a recording red for 2.5 s, then blue,
// decoded from 2.5 s on (a seek) and copied pixel for pixel.
TEST(RenderLoop, CpuCompositorDrawsTheRecording) {
  const stdfs::path media = scratch() / "red-then-blue.mp4";
  // Made anew on each run. At 30 fps the red part is frames 0 to 74, and frame 75, at 2.5 s, is
  // the first blue one.
  ASSERT_EQ(run_command("ffmpeg -v error -y -f lavfi -i color=c=red:s=64x36:r=30:d=2.5 -f lavfi -i "
                        "color=c=blue:s=64x36:r=30:d=1.5 -filter_complex concat=n=2:v=1:a=0 -c:v libx264 "
                        "-pix_fmt yuv420p '" + media.string() + "'"),
            0);
  ExportDoc d = single_clip_doc(media.string(), 500000);
  // The half-second clip then covers 2.5 to 3.0 s of the source, all of it blue. A seek that
  // landed too early would let red into the output.
  d.doc["tracks"]["v1"]["clips"][0]["sourceStartUs"] = 2500000;
  auto plan = resolve_compositor_export_plan(d.doc, "s1");
  ASSERT_TRUE(plan.ok()) << plan.error().message;
  const std::string out = (scratch() / "cpu.mp4").string();
  const std::atomic<bool> cancel{false};
  CompositorRenderRequest request{&*plan, out, "quality", 64, 36, 30};
  EXPECT_EQ(message(render_compositor_export(request, cancel)), "<ok>");
  // Half a second at 30 fps is 15 frames.
  EXPECT_EQ(packet_times(out).size(), 15u);
  const std::string drawn = capture_output("ffmpeg -v error -i '" + out + "' -f rawvideo -pix_fmt rgb24 -");
  ASSERT_EQ(drawn.size(), 15u * 64 * 36 * 3);
  // Stepping by whole pixels keeps i on a red byte. As 97 is not a multiple of the 64-pixel row,
  // the samples move across the columns instead of staying in one.
  for (std::size_t i = 0; i < drawn.size(); i += 3 * 97) {
    // The limits leave room for the small colour errors of lossy encoding and of the conversion to
    // YUV and back.
    EXPECT_LT(static_cast<unsigned char>(drawn[i]), 12) << "no red at byte " << i;
    EXPECT_GT(static_cast<unsigned char>(drawn[i + 2]), 240) << "blue at byte " << i;
  }
}

// The first video packet's NAL unit types (4-byte length prefixes).
std::vector<int> first_packet_nal_types(const std::string& file) {
  // The read interval stops ffprobe after one packet, whose bytes come as a hex dump inside the
  // JSON.
  const std::string text = capture_output("ffprobe -v error -select_streams v:0 -read_intervals %+#1 -show_packets "
                                          "-show_data -of json '" + file + "'");
  const json::Value probe = json::Value::parse(text);
  std::string bytes;
  std::istringstream dump(probe["packets"][0]["data"].get<std::string>());
  for (std::string line; std::getline(dump, line);) {
    // A dump line begins with an eight-digit offset, a colon and a space, which makes ten
    // characters. Shorter lines, such as the empty one at the start, carry no data.
    if (line.size() < 10) continue;
    // The next 40 characters hold up to 16 bytes as groups of four hex digits. The text column
    // after them must be left out, since its characters could be taken for hex digits.
    std::istringstream words(line.substr(10, 40));
    for (std::string word; words >> word;)
      for (std::size_t i = 0; i + 1 < word.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16)));
  }
  std::vector<int> types;
  // Steps from unit to unit. The condition makes sure that the four length bytes and the header
  // byte after them are there to read.
  for (std::size_t at = 0; at + 4 < bytes.size();) {
    // Going through unsigned char keeps bytes of 0x80 and above from becoming negative and
    // spoiling the length.
    const auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    // The length is big-endian: 00 00 02 1A is 538, so the next unit begins 542 bytes further on.
    const std::uint32_t length = b(at) << 24 | b(at + 1) << 16 | b(at + 2) << 8 | b(at + 3);
    // The low five bits of the header are the type: 0x65 gives 5, a key-frame slice, and 0x67
    // gives 7, a sequence parameter set.
    types.push_back(static_cast<int>(b(at + 4) & 0x1F));
    at += 4 + length;
  }
  return types;
}

// Input i starts 10 ms after the one before it and is shortened by as much, so all end with the
// sequence. The values are unsigned, so i times 10,000 must stay below the duration.
CompositorExportPlan plan_with_audio(std::size_t inputs, std::uint64_t duration_us) {
  CompositorExportPlan plan = stand_in_plan(duration_us);
  for (std::size_t i = 0; i < inputs; ++i)
    plan.audioInputs.push_back({media_clip(), -3, 500000, i * 10000, duration_us - i * 10000});
  return plan;
}

TEST(Mp4Finalize, MixesAudioAndCopiesTheVideo) {
  const CompositorExportPlan plan = plan_with_audio(2, 2000000);
  const std::string render_path = (scratch() / "render.mp4").string();
  const std::string out = (scratch() / "final.mp4").string();
  SolidCompositor compositor;
  ASSERT_EQ(message(render(plan, render_path, compositor)), "<ok>");
  // Starts at a value other than 0, so the later check proves that finalising cleared it.
  std::atomic<std::uint32_t> pid{7};
  const std::atomic<bool> cancel{false};
  ASSERT_EQ(message(finalize_compositor_mp4(plan, render_path, out, cancel, pid)), "<ok>");
  EXPECT_EQ(pid.load(), 0u);
  EXPECT_FALSE(stdfs::exists(render_path)) << "the render is removed once the MP4 is whole";
  EXPECT_FALSE(stdfs::exists(compositor_audio_graph_path(render_path)));
  const std::string video = probe_stream(out, "codec_name,codec_tag_string,nb_frames");
  // The avc1 tag says that the parameter sets are kept in the sample description. The loop at the
  // end checks that the first packet agrees.
  EXPECT_NE(video.find("codec_tag_string=avc1"), std::string::npos) << video;
  // Two seconds at 30 fps. A lost or repeated frame in the copy would change the number.
  EXPECT_NE(video.find("nb_frames=60"), std::string::npos) << video;
  const std::string audio = capture_output("ffprobe -v error -select_streams a:0 -show_entries "
                                           "stream=codec_name,sample_rate,duration -of default=nw=1 '" + out + "'");
  EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;
  // The mix is padded and then trimmed to the sequence length, so the audio lasts exactly as long
  // as the video.
  EXPECT_NE(audio.find("duration=2.000000"), std::string::npos) << audio;
  for (int type : first_packet_nal_types(out)) {
    EXPECT_NE(type, 7) << "no sequence parameter set in the stream";
    EXPECT_NE(type, 8) << "no picture parameter set in the stream";
  }
}

TEST(Mp4Finalize, LongGraphsGoThroughAScriptFile) {
  const CompositorExportPlan one = plan_with_audio(1, 10000000);
  const std::string chain = build_compositor_audio_graph(one.audioInputs, one.sequenceDurationUs);
  // The input seek stops one second before the wanted start, and the graph trims the rest. A start
  // of 1,000,001 µs leaves a 1 µs seek, and one of 1,000,000 µs leaves none.
  EXPECT_EQ(build_compositor_audio_arguments({{"x.wav", 0, 1000001, 0, 1}}),
            (std::vector<std::string>{"-ss", "0.000001", "-i", "x.wav"}));
  EXPECT_EQ(build_compositor_audio_arguments({{"x.wav", 0, 1000000, 0, 1}}), (std::vector<std::string>{"-i", "x.wav"}));
  // With a source start of 3.5 s the seek takes 2.5 s, so the trim begins at 1 s. The timeline
  // start of 2,000,000 µs becomes a delay of 2,000 ms, and the mix is padded and cut to the 10 s
  // sequence.
  EXPECT_EQ(build_compositor_audio_graph({{"x.wav", -3, 3500000, 2000000, 4000000}}, 10000000),
            "[1:a:0]atrim=start=1.000000:duration=4.000000,asetpts=PTS-STARTPTS,aresample=48000:async=0:first_pts=0,"
            "volume=-3.000000dB,adelay=2000.000000:all=1[a0];[a0]amix=inputs=1:duration=longest:normalize=0,"
            "alimiter=limit=0.95:attack=5:release=50:latency=1,apad=whole_dur=10.000000,atrim=duration=10.000000,"
            "asetpts=PTS-STARTPTS[aout]");
  const std::string graph_path = (scratch() / "r.d3d11-audio-graph.txt").string();
  // 8,000 characters still go on the command line, and no file is written. One more character
  // moves the graph into the script file.
  EXPECT_EQ(place_compositor_audio_graph(std::string(8000, 'g'), graph_path).value(),
            (std::vector<std::string>{"-filter_complex", std::string(8000, 'g')}));
  EXPECT_FALSE(stdfs::exists(graph_path));
  EXPECT_EQ(place_compositor_audio_graph(std::string(8001, 'g'), graph_path).value(),
            (std::vector<std::string>{"-filter_complex_script", graph_path}));
  EXPECT_EQ(stdfs::file_size(graph_path), 8001u);

  // Enough inputs for a graph over the limit: FFmpeg reads it from the file,
  // which is gone afterwards.
  const CompositorExportPlan many = plan_with_audio(52, 1000000);
  // Guards the test itself: with a shorter graph the run below would pass without using the script
  // file.
  ASSERT_GT(build_compositor_audio_graph(many.audioInputs, many.sequenceDurationUs).size(), kInlineAudioGraphLimit);
  const std::string render_path = (scratch() / "many.mp4").string();
  const std::string out = (scratch() / "many-final.mp4").string();
  SolidCompositor compositor;
  ASSERT_EQ(message(render(many, render_path, compositor)), "<ok>");
  std::atomic<std::uint32_t> pid{0};
  const std::atomic<bool> cancel{false};
  ASSERT_EQ(message(finalize_compositor_mp4(many, render_path, out, cancel, pid)), "<ok>");
  EXPECT_FALSE(stdfs::exists(compositor_audio_graph_path(render_path)));
  // An empty answer means that ffprobe found no audio stream, so any codec name shows that the
  // graph in the file was used.
  EXPECT_NE(capture_output("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 '" + out + "'"),
            "");
}

TEST(Mp4Finalize, CancelEndsFfmpegAndRemovesBothFiles) {
  const CompositorExportPlan plan = plan_with_audio(1, 2000000);
  const std::string render_path = (scratch() / "cancel.mp4").string();
  const std::string out = (scratch() / "cancel-final.mp4").string();
  SolidCompositor compositor;
  ASSERT_EQ(message(render(plan, render_path, compositor)), "<ok>");
  std::atomic<std::uint32_t> pid{0};
  // Not const here, because the other thread sets it while finalising runs.
  std::atomic<bool> cancel{false};
  std::atomic<std::uint32_t> seen{0};
  // Waits until the process id is published, so the cancel reaches a running FFmpeg and not a
  // request still being prepared. The id is saved before cancelling because finalising sets it
  // back to 0.
  std::thread canceller([&] {
    while (pid.load() == 0) std::this_thread::yield();
    seen = pid.load();
    cancel = true;
  });
  EXPECT_EQ(message(finalize_compositor_mp4(plan, render_path, out, cancel, pid)), "cancelled");
  canceller.join();
  EXPECT_EQ(pid.load(), 0u);
  // Signal 0 delivers nothing and just asks whether the process exists. One that had ended but not
  // been reaped would still be found, so this checks the reaping too.
  EXPECT_NE(::kill(static_cast<pid_t>(seen.load()), 0), 0) << "FFmpeg is gone";
  // A cancelled export keeps nothing, unlike a failed one, which keeps its render.
  EXPECT_FALSE(stdfs::exists(render_path));
  EXPECT_FALSE(stdfs::exists(out));
}

TEST(Mp4Finalize, AFailureKeepsTheRenderAndNamesIt) {
  const CompositorExportPlan plan = stand_in_plan(1000000);
  const std::string render_path = (scratch() / "broken.mp4").string();
  const std::string out = (scratch() / "broken-final.mp4").string();
  write_export_text(render_path, "not a video \xff\xfe");
  // An output left from before must not survive a failed run, where it could pass for the new
  // result.
  write_export_text(out, "stale");
  std::atomic<std::uint32_t> pid{0};
  const std::atomic<bool> cancel{false};
  const std::string error = message(finalize_compositor_mp4(plan, render_path, out, cancel, pid));
  // FFmpeg's own words follow the prefix and vary, so just the start of the message is compared.
  EXPECT_EQ(error.rfind("D3D11 MP4 finalization failed (video-only render kept at " + render_path + "): ", 0), 0u)
      << error;
  EXPECT_TRUE(stdfs::exists(render_path));
  EXPECT_FALSE(stdfs::exists(out));
}

// FFmpeg's standard error reaches the failure text as valid UTF-8, only its
// last 16 KiB, after a mark that says the beginning was cut.
TEST(Mp4Finalize, FailureTextIsTheTailOfStandardError) {
  const stdfs::path tools = scratch() / "fake-tools";
  stdfs::create_directories(tools);
  write_export_text(tools / "ffmpeg",
             "#!/bin/sh\nhead -c 20000 /dev/zero | tr '\\0' 'x' >&2\nprintf 'bad \\377 byte\\n' >&2\nexit 3\n");
  // The script must be executable to be started. The variable set next points finalising at this
  // directory and is removed right after the call, so later tests find the real FFmpeg.
  stdfs::permissions(tools / "ffmpeg", stdfs::perms::owner_all);
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  const CompositorExportPlan plan = stand_in_plan(1000000);
  const std::string render_path = (scratch() / "fake.mp4").string();
  write_export_text(render_path, "render");
  std::atomic<std::uint32_t> pid{0};
  const std::atomic<bool> cancel{false};
  const std::string error = message(finalize_compositor_mp4(plan, render_path, (scratch() / "fake-final.mp4").string(), cancel, pid));
  ::unsetenv("VEXLO_FFMPEG_DIR");
  const std::string prefix = "D3D11 MP4 finalization failed (video-only render kept at " + render_path + "): ";
  ASSERT_EQ(error.rfind(prefix, 0), 0u) << error;
  ASSERT_EQ(error.compare(prefix.size(), kFinalizeStderrCutMark.size(), kFinalizeStderrCutMark), 0) << error.substr(0, 300);
  const std::string text = error.substr(prefix.size() + kFinalizeStderrCutMark.size());
  // The three bytes are U+FFFD, the replacement character put in place of the bad byte. The final
  // newline is gone.
  const std::string tail = "bad \xEF\xBF\xBD byte";
  ASSERT_GT(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  // Replacing one byte by three can lengthen the tail by two bytes after it was cut to the limit.
  EXPECT_LE(text.size(), kFinalizeStderrLimit + 2);
  // Everything before the last line must be the letter x, so the cut left no stray bytes at the
  // front.
  EXPECT_EQ(text.find_first_not_of('x'), text.size() - tail.size());
}

// Standard error that fits is given whole, without the cut mark.
TEST(Mp4Finalize, AShortFailureTextIsNotMarkedCut) {
  const stdfs::path tools = scratch() / "short-tools";
  stdfs::create_directories(tools);
  write_export_text(tools / "ffmpeg", "#!/bin/sh\nprintf 'mux refused\\n' >&2\nexit 3\n");
  stdfs::permissions(tools / "ffmpeg", stdfs::perms::owner_all);
  ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
  const CompositorExportPlan plan = stand_in_plan(1000000);
  const std::string render_path = (scratch() / "short.mp4").string();
  write_export_text(render_path, "render");
  std::atomic<std::uint32_t> pid{0};
  const std::atomic<bool> cancel{false};
  const std::string error = message(finalize_compositor_mp4(plan, render_path, (scratch() / "short-final.mp4").string(), cancel, pid));
  ::unsetenv("VEXLO_FFMPEG_DIR");
  // Comparing the whole text shows that there is no cut mark and that the trailing newline was
  // dropped.
  EXPECT_EQ(error, "D3D11 MP4 finalization failed (video-only render kept at " + render_path + "): mux refused");
}

// FFmpeg that ends while a process it started, gone to a session of its
// own, still holds its standard error; and FFmpeg that waits for ever. Both
// end the finalisation, and FFmpeg is reaped.
TEST(Mp4Finalize, AnEndedOrIdleFfmpegIsNotWaitedForEver) {
  const stdfs::path tools = scratch() / "held-tools";
  stdfs::create_directories(tools);
  // Each script writes its process ids to these files, so the test can look the processes up
  // afterwards.
  const stdfs::path held = tools / "held.pid", main = tools / "main.pid";
  struct Case {
    std::string name, body, error;
  };
  const std::string render_path = (scratch() / "held.mp4").string();
  // The first script waits until its child has written its id, so the child is already in its own
  // session when the script exits. The child's sleep keeps standard error open, so waiting for end
  // of file would last ten minutes. The second script prints nothing and does not end by itself
  // within the limit.
  const std::vector<Case> cases{
      {"exits", "setsid sh -c 'echo $$ > " + held.string() + "; exec sleep 600' &\nwhile [ ! -s " + held.string() +
                    " ]; do sleep 0.01; done\nprintf 'mux refused\\n' >&2\nexit 3\n",
       "D3D11 MP4 finalization failed (video-only render kept at " + render_path + "): mux refused"},
      {"idles", "exec sleep 600\n", "Compositor MP4 finalization stalled without progress for 1 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An id left from before would end the script's wait at once and could make the clean-up below
    // signal an unrelated process.
    stdfs::remove(held);
    // The shell records its own id. In the idle case exec keeps that id, so the file names the
    // sleeping process itself.
    write_export_text(tools / "ffmpeg", "#!/bin/sh\necho $$ > " + main.string() + "\n" + c.body);
    stdfs::permissions(tools / "ffmpeg", stdfs::perms::owner_all);
    ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
    write_export_text(render_path, "render");
    std::atomic<std::uint32_t> pid{0};
    const std::atomic<bool> cancel{false};
    // The last argument shortens the allowed time without progress to one second, which the
    // expected error text repeats.
    const std::string error = message(finalize_compositor_mp4(stand_in_plan(1000000), render_path,
                                                         (scratch() / "held-final.mp4").string(), cancel, pid,
                                                         std::chrono::seconds(1)));
    ::unsetenv("VEXLO_FFMPEG_DIR");
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(pid.load(), 0u);
    std::ifstream main_pid(main);
    // Stays 0 if the file is missing or unreadable, and the assertion below then stops the test.
    int ffmpeg = 0;
    main_pid >> ffmpeg;
    ASSERT_GT(ffmpeg, 0);
    // A process that has ended but not been reaped keeps its /proc entry, so a missing entry shows
    // that it was waited for.
    EXPECT_FALSE(stdfs::exists("/proc/" + std::to_string(ffmpeg))) << "FFmpeg was not reaped";
    std::ifstream held_pid(held);
    int escaped = 0;
    // The escaped sleep would outlive the test by minutes. An id above 0 is required because kill
    // treats 0 and negative numbers as process groups. The idle case writes no such file, so
    // nothing is signalled there.
    if (held_pid >> escaped && escaped > 0) ::kill(escaped, SIGKILL);
  }
}

}  // namespace
}  // namespace vexlo::nle::testing
