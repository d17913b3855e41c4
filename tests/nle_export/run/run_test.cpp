// Exports through the start command with the real FFmpeg: MP4 and GIF of a
// generated two-clip document, the refusals, cancel, stalls, unreadable
// tool output and a destination that cannot be replaced.
#include "run_fixture.h"
#include "vexlo/core/refusal_reasons.h"
#include "vexlo/nle/export/run/export_diagnostics.h"
#include "vexlo/nle/resources/log_folders.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::nle::resources::app_log_dir;
using vexlo::nle::export_run::ExportRunLimits;
using vexlo::nle::export_run::NleExportRequest;
using vexlo::nle::export_run::export_log_file_name;

namespace {

TEST_F(ExportRun, Mp4AndGifOfTheTwoClipDocument) {
  const json::Value doc = two_clip_document(2'000'000, 160, 90);
  auto mp4 = start(request(doc, (dir / "out.mp4").string(), 160, 90, 30));
  ASSERT_TRUE(mp4.ok()) << mp4.error().message;
  EXPECT_EQ(mp4->phase, "queued");
  EXPECT_EQ(mp4->backend, "compatible");
  const JobProgress done = wait_end(mp4->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  EXPECT_EQ(done.output_path.value_or(""), (dir / "out.mp4").string());
  EXPECT_EQ(done.backend, "libx264-software");
  const std::string video = probe(dir / "out.mp4", "-select_streams v:0 -show_entries stream=codec_name,nb_read_frames");
  EXPECT_NE(video.find("codec_name=h264"), std::string::npos) << video;
  EXPECT_NE(video.find("nb_read_frames=60"), std::string::npos) << video;
  const std::string audio = probe(dir / "out.mp4", "-select_streams a:0 -show_entries stream=codec_name,sample_rate");
  EXPECT_NE(audio.find("codec_name=aac"), std::string::npos) << audio;
  EXPECT_NE(audio.find("sample_rate=48000"), std::string::npos) << audio;

  auto gif = start(request(doc, (dir / "out.GIF").string(), 160, 90, 15));
  ASSERT_TRUE(gif.ok()) << gif.error().message;
  EXPECT_EQ(gif->backend, "gif-palette-fast");
  const JobProgress gif_done = wait_end(gif->job_id);
  ASSERT_EQ(gif_done.phase, "completed") << gif_done.error.value_or("");
  EXPECT_NE(probe(dir / "out.GIF", "-show_entries stream=nb_read_frames").find("nb_read_frames=30"),
            std::string::npos);
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// With hardware allowed, the trials go through the encoders this platform
// can have: FFmpeg is never started for Media Foundation's on Linux, and the
// export's log names no such candidate; the software encoder encodes.
TEST_F(ExportRun, HardwareTrialsStartNoEncoderThisPlatformCannotHave) {
  const stdfs::path launches = dir / "launches.txt";
  stand_in_tools("prev=\nfor a in \"$@\"; do [ \"$prev\" = -c:v ] && echo \"$a\" >> '" + launches.string() +
                 "'; prev=$a; done\nexec /usr/bin/ffmpeg \"$@\"\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30,
                               "compatible", "fast", true));
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(started->backend, "compatible-hardware-encoder");
  const JobProgress done = wait_end(started->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  std::ifstream started_encoders(launches);
  std::vector<std::string> encoders;
  for (std::string line; std::getline(started_encoders, line);) encoders.push_back(line);
  ASSERT_FALSE(encoders.empty());
  EXPECT_EQ(encoders.back(), "libx264");
  for (const std::string& encoder : encoders) EXPECT_FALSE(encoder.ends_with("_mf")) << encoder;
  auto logs = app_log_dir();
  ASSERT_TRUE(logs.ok());
  std::ifstream log(*logs / "exports" / export_log_file_name(started->job_id));
  std::vector<std::string> backends;
  for (std::string line; std::getline(log, line);) {
    auto record = json::parse_value(line);
    if (record.ok() && (*record)["event"] == "job-state") backends.push_back((*record)["data"]["job"].value("backend", ""));
  }
  ASSERT_FALSE(backends.empty());
  for (const std::string& backend : backends) EXPECT_NE(backend, "media-foundation");
}

TEST_F(ExportRun, RefusalsLeaveNoFileScratchOrLease) {
  json::Value doc = two_clip_document(1'000'000, 64, 36);
  json::Value zero = doc;
  zero["sequences"]["s1"]["durationUs"] = 0;
  const std::string mp4 = (dir / "out.mp4").string();
  struct Case {
    NleExportRequest r;
    std::string text;
  };
  const std::string gpu = "VEXLO_FULL_GPU_UNAVAILABLE: ";
  std::vector<Case> cases{
      {request(doc, mp4, 64, 36, 30, "Vaderaziz"), "Unknown NLE export pipeline"},
      {request(doc, (dir / "out.mov").string(), 64, 36, 30), "NLE export supports MP4 and GIF"},
      {request(doc, (dir / "out.gif").string(), 64, 36, 25), "NLE GIF export supports 15, 24, or 30 FPS"},
      {request(doc, mp4, 64, 36, 30, "vaderaziz"),
       gpu + "Vaderaziz requires hardware acceleration. Enable it or select Compatible."},
      {request(zero, mp4, 64, 36, 30), "Export sequence duration is invalid"},
      {request(doc, mp4, 1921, 1080, 30, "vaderaziz", "fast", true),
       gpu + "Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. D3D11 "
             "requires an even-sized MP4 output supported by the full-GPU profile; Vulkan does not support the "
             "requested output raster/FPS Select Compatible to render the exact scene with the CPU compositor."},
      {request(doc, mp4, 64, 36, 0, "vaderaziz", "fast", true),
       gpu + "Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. D3D11 "
             "requires an even-sized MP4 output supported by the full-GPU profile; Vulkan does not support the "
             "requested output raster/FPS Select Compatible to render the exact scene with the CPU compositor."},
      {request(doc, (dir / "out.gif").string(), 64, 36, 30, "vaderaziz", "fast", true),
       gpu + "GIF palette quantization and encoding run on the CPU, so GIF is not a full-GPU Vaderaziz export. "
             "Select Compatible; eligible scenes may still use GPU composition before the GIF palette pass."},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto started = start(std::move(c.r));
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error().message, c.text);
    EXPECT_EQ(scratch_folders(), 0);
    EXPECT_FALSE(stdfs::exists(mp4));
    EXPECT_EQ(leases(), 0u);
  }
  EXPECT_EQ(state->job_count(), 0u);
  // A GIF asked of the GPU route is that route's refusal, named like the
  // compositors' so that the page falls back from the record.
  auto gif = start(request(doc, (dir / "out.gif").string(), 64, 36, 30, "vaderaziz", "fast", true));
  ASSERT_FALSE(gif.ok());
  const RefusalReasons* named = detail_of<RefusalReasons>(gif.error());
  ASSERT_NE(named, nullptr);
  ASSERT_EQ(named->reasons.size(), 1u);
  EXPECT_EQ(named->reasons.front().code, "other");
  EXPECT_EQ(named->reasons.front().text, gif.error().message);
}

TEST_F(ExportRun, CancelEndsTheChildAndLeavesNothing) {
  const stdfs::path pid_file = dir / "ffmpeg.pid";
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\necho $$ > '" + pid_file.string() +
                 "'\nt=0; while :; do t=$((t+1000)); echo out_time_us=$t >&2; for o in \"$@\"; do :; done; "
                 "echo partial > \"$o\"; sleep 0.05; done\n");
  // The running export's thread goes by its own name (the system keeps 15
  // characters of it); `reading` counts its tool output's readers.
  int reading = 0;
  const auto named = [&reading] {
    int count = 0;
    reading = 0;
    for (const auto& task : stdfs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == std::string("vexlo-nle-export").substr(0, 15)) ++count;
      if (name == "media-stderr") ++reading;
    }
    return count;
  };
  // An earlier case's export thread may still be ending on a slow build.
  for (int i = 0; i < 1000 && named() > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(named(), 0) << "an earlier export's thread never ended";
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  for (int i = 0; i < 3000 && !(stdfs::exists(pid_file) && stdfs::file_size(pid_file) > 0); ++i)
    std::this_thread::sleep_for(10ms);
  // A thread the export starts (its tool output's reader) carries the
  // export's name from its creation until it names itself, and the tool
  // can write its pid before the reader is made: the export's thread is
  // counted once the reader goes by its own name.
  int exporting = named();
  for (int i = 0; i < 500 && (exporting != 1 || reading == 0); ++i) {
    std::this_thread::sleep_for(10ms);
    exporting = named();
  }
  EXPECT_EQ(exporting, 1);
  EXPECT_GT(reading, 0) << "the tool output's reader never named itself";
  ASSERT_TRUE(state->cancel_job(app, started->job_id).ok());
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "cancelled");
  EXPECT_FALSE(end.error);
  std::ifstream in(pid_file);
  int pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_FALSE(stdfs::exists(dir / "out.mp4"));
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

TEST_F(ExportRun, AnExportCancelledWhileQueuedStartsNothing) {
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\n"
                 "t=0; while :; do t=$((t+1000)); echo out_time_us=$t >&2; sleep 0.05; done\n");
  const json::Value doc = two_clip_document(1'000'000, 64, 36);
  auto first = start(request(doc, (dir / "first.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(wait_phase(first->job_id, "running").phase, "running");
  auto second = start(request(doc, (dir / "second.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_EQ(state->find(second->job_id)->snapshot().phase, "queued");
  ASSERT_TRUE(state->cancel_job(app, second->job_id).ok());
  auto queued = state->find(second->job_id);
  for (int i = 0; i < 3000 && !queued->settled(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(queued->snapshot().phase, "cancelled");
  EXPECT_EQ(state->find(first->job_id)->snapshot().phase, "running");
  ASSERT_TRUE(state->cancel_job(app, first->job_id).ok());
  EXPECT_EQ(wait_end(first->job_id).phase, "cancelled");
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

TEST_F(ExportRun, OutputTimeThatStopsIsAStall) {
  env->limits.stall = std::chrono::seconds(2);
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\n"
                 "while :; do echo out_time_us=5000 >&2; echo frame=1 >&2; sleep 0.05; done\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "failed");
  EXPECT_EQ(end.error.value_or(""), "libx264-software: export stalled without progress for 2 seconds");
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// Before the encoder's first packet the output time stands at zero while
// frames go in: a slow machine's export is not a stall while they do.
TEST_F(ExportRun, FramesGoingInBeforeTheFirstPacketAreNoStall) {
  env->limits.stall = std::chrono::seconds(1);
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\n"
                 "out=; for a in \"$@\"; do out=$a; done\n"
                 "for n in $(seq 1 30); do echo out_time_us=0 >&2; echo frame=$n >&2; sleep 0.1; done\n"
                 "head -c 4096 /dev/zero > \"$out\"; exit 0\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  // The stand-in's file is no video, so the run ends at the output's check.
  EXPECT_EQ(end.error.value_or("").find("stalled without progress"), std::string::npos) << end.error.value_or("");
}

// An FFmpeg that spins on the processor without a word is as stuck as one
// that waits: the run ends it once its output time has stood still for the
// stall limit and the trial at its deadline, however busy either keeps the
// machine. (Left alone, the stand-in spins for 20 s and exits with 3.)
TEST_F(ExportRun, ToolsThatSpinWithoutOutputAreStoppedAtTheirLimits) {
  const ExportRunLimits product;
  EXPECT_EQ(product.stall, std::chrono::seconds(45));
  EXPECT_EQ(product.palette_stall, std::chrono::seconds(180));
  EXPECT_EQ(product.trial_deadline, std::chrono::seconds(8));
  const std::string spin = "exec bash -c 'end=$((SECONDS + 20)); while [ $SECONDS -lt $end ]; do :; done; exit 3'";
  struct Case {
    const char* what;
    std::string probe, run, error;
  };
  for (const Case& c :
       {Case{"a spinning encoder", "exit 0", spin, "libx264-software: export stalled without progress for 1 seconds"},
        Case{"a spinning probe", spin, "exit 3",
             "No export backend passed preflight: libx264-software: probe frame timed out"}}) {
    env->limits.stall = std::chrono::seconds(1);
    env->limits.trial_deadline = std::chrono::seconds(1);
    stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && { " + c.probe + "; }; done\n" + c.run + "\n");
    auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const JobProgress end = wait_end(started->job_id);
    EXPECT_EQ(end.phase, "failed") << c.what;
    EXPECT_EQ(end.error.value_or(""), c.error) << c.what;
    EXPECT_FALSE(stdfs::exists(dir / "out.mp4")) << c.what;
    EXPECT_EQ(leases(), 0u) << c.what;
  }
}

// A failed encode tells the user in one sentence what went wrong; FFmpeg's
// lines stay whole in the export's diagnostics log.
TEST_F(ExportRun, AFailedEncodeSaysWhatWentWrongInOneSentence) {
  stand_in_tools("for a in \"$@\"; do [ \"$a\" = null ] && exit 0; done\n"
                 "echo 'ffmpeg version 5.1.9' >&2\n"
                 "echo '[libx264 @ 0x55] using cpu capabilities: none!' >&2\n"
                 "echo 'Error initializing output stream 0:0 -- Error while opening encoder' >&2\n"
                 "echo 'Conversion failed!' >&2\nexit 1\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "failed");
  EXPECT_EQ(end.error.value_or(""),
            "libx264-software: FFmpeg stopped with exit code 1: Error initializing output stream 0:0 -- Error while "
            "opening encoder; its full output is in the export diagnostics");
  auto logs = app_log_dir();
  ASSERT_TRUE(logs.ok());
  std::ifstream log(*logs / "exports" / export_log_file_name(started->job_id));
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) {
    auto record = json::parse_value(line);
    if (record.ok() && (*record)["event"] == "process-stderr") lines.push_back((*record)["data"]["line"].get<std::string>());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"ffmpeg version 5.1.9", "[libx264 @ 0x55] using cpu capabilities: none!",
                                             "Error initializing output stream 0:0 -- Error while opening encoder",
                                             "Conversion failed!"}));
  EXPECT_EQ(scratch_folders(), 0);
}

TEST_F(ExportRun, UnreadableAndOverlongErrorLinesAreReadOn) {
  // Bytes that are not UTF-8 and one line far over any line limit, before
  // the real encode: the reader must go on or FFmpeg blocks on its pipe.
  stand_in_tools("printf 'bad \\377\\376 bytes\\n' >&2\nhead -c 300000 /dev/zero | tr '\\0' x >&2\necho >&2\n"
                 "exec /usr/bin/ffmpeg \"$@\"\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "completed") << end.error.value_or("");
}

TEST_F(ExportRun, AnUnreplaceableDestinationKeepsTheFinishedExport) {
  stdfs::create_directories(dir / "out.mp4" / "held");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "failed");
  const std::string kept = (dir / "out (1).mp4").string();
  EXPECT_NE(end.error.value_or("").find("the finished export was kept as " + kept), std::string::npos)
      << end.error.value_or("");
  EXPECT_GT(stdfs::file_size(kept), 1024u);
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

TEST_F(ExportRun, AJobThreadThatCannotStartFailsAndGivesEverythingBack) {
  state->end_jobs(app);  // no job thread starts any more
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.mp4").string(), 64, 36, 30));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message, "Start export worker: failed to spawn thread");
  ASSERT_EQ(state->job_count(), 1u);
  state->walk([](const update_safety::JobView& view) {
    EXPECT_EQ(view.phase, "failed");
    return true;
  });
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

}  // namespace
}  // namespace vexlo::nle::testing
