#pragma once
// An application with the editor's job registry and update safety, small
// media made by the real FFmpeg, export requests over generated documents,
// and stand-in tools (shell scripts) where a test needs a tool to misbehave.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../plan/export_fixture.h"
#include "../../nle_jobs/recording_host.h"
#include "vexlo/nle/export/run/export_orchestration.h"
#include "vexlo/nle/export/run/export_routes.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/update_safety/update_safety.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::testing {

using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::manage_nle_state;
using vexlo::nle::export_run::ExportEnvironment;
using vexlo::nle::export_run::NleExportRequest;
using vexlo::nle::export_run::start_nle_export;

using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so shortened limits or a registry whose jobs were
// ended do not carry over to the next one.
struct ExportRun : ::testing::Test {
  ExportRun() : app(host) {
    state = manage_nle_state(app, states, states);
    states.update_safety = safety;
    env = std::make_shared<ExportEnvironment>();
    states.export_environment = env;
    // The process id keeps test programs running side by side apart. Tests within one process
    // reuse the same path, so each must start from a removed folder.
    dir = scratch() / ("export-run-" + std::to_string(::getpid()));
    stdfs::create_directories(dir);
    ::unsetenv("VEXLO_FFMPEG_DIR");
  }
  ~ExportRun() override {
    // Jobs are ended before the folder goes, since a test that stopped early may leave one still
    // writing there.
    state->end_jobs(app);
    ::unsetenv("VEXLO_FFMPEG_DIR");
    stdfs::remove_all(dir);
  }

  // A clip with picture and sound at the given size, made once per name.
  std::string media(const std::string& name, const std::string& size, int seconds, const char* source = "testsrc2") {
    const stdfs::path path = scratch() / (name + ".mp4");
    // The name alone decides reuse: size, length and source are ignored once the file exists, so
    // different media needs a different name.
    if (!stdfs::exists(path))
      run_command("ffmpeg -v error -y -f lavfi -i " + std::string(source) + "=s=" + size + ":r=30:d=" +
                  std::to_string(seconds) + " -f lavfi -i sine=f=330:d=" + std::to_string(seconds) +
                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest '" + path.string() + "'");
    return path.string();
  }

  // Two clips meeting in a cross-dissolve, their sound, a keyed zoom on the
  // second and a gradient background.
  json::Value two_clip_document(std::uint64_t duration_us, std::uint32_t w, std::uint32_t h) {
    const std::string a = media("clip-a-" + std::to_string(w), std::to_string(w) + "x" + std::to_string(h),
                                static_cast<int>(duration_us / 1'000'000) + 1);
    const std::string b = media("clip-b-" + std::to_string(w), std::to_string(w) + "x" + std::to_string(h),
                                static_cast<int>(duration_us / 1'000'000) + 1, "smptebars");
    ExportDoc d;
    d.sequence({"v1", "au"}, duration_us, w, h);
    const json::Value size{{"width", w}, {"height", h}, {"durationUs", duration_us + 1'000'000}};
    d.asset("a", "video", a, size).asset("b", "video", b, size);
    // With a duration of 2'000'000, c1 covers 0 to 1'250'000 and c2 covers 750'000 to 2'000'000,
    // so both are present for the 500'000 of the dissolve. The duration must be at least 500'000,
    // or the unsigned start of c2 wraps round.
    const std::uint64_t half = duration_us / 2, overlap = 500'000;
    json::Value zoom = effect("zoom", {{"scale", 1}});
    zoom["keyframes"] = json::Value::array(
        {json::Value{{"property", "scale"},
                     {"keyframes",
                      {json::Value{{"id", "k1"}, {"timeUs", half}, {"value", 1.0}, {"interpolation", "linear"}},
                       json::Value{{"id", "k2"}, {"timeUs", duration_us}, {"value", 1.8}, {"interpolation", "linear"}}}}}});
    d.track("v1", "video",
            {clip("c1", "a", 0, half + overlap / 2,
                  {{"transitionOut", {{"kind", "cross-dissolve"}, {"durationUs", overlap}}}}),
             clip("c2", "b", half - overlap / 2, duration_us - half + overlap / 2,
                  {{"transitionIn", {{"kind", "cross-dissolve"}, {"durationUs", overlap}}},
                   {"effects", json::Value::array({zoom})}})});
    // A single sound clip from asset a spans the whole sequence, so the audio has no cut where the
    // pictures change.
    d.track("au", "audio", {clip("s1", "a", 0, duration_us)});
    d.seq()["presentationComposition"] =
        json::Value{{"version", 1},
                    {"layout", "sequential"},
                    {"clipIds", {"c1", "c2"}},
                    {"endMotion", {{"enabled", false}, {"durationUs", 1000000}}},
                    {"backgroundParameters",
                     {{"backgroundType", "gradient"},
                      {"gradientAngle", 45},
                      {"backgroundValue", "gradient:linear:#112233,#445566,#778899"}}}};
    return d.doc;
  }

  NleExportRequest request(json::Value doc, const std::string& output, std::uint32_t w, std::uint32_t h,
                           std::uint32_t fps, std::string pipeline = "compatible", std::string quality = "fast",
                           bool hardware = false) {
    NleExportRequest r;
    r.document = std::move(doc);
    r.sequence_id = "s1";
    r.output_path = output;
    r.pipeline = std::move(pipeline);
    r.quality = std::move(quality);
    r.hardware_preference = hardware;
    r.output_width = w;
    r.output_height = h;
    r.output_fps = fps;
    return r;
  }

  // Success means only that the job was queued. The backend in this first snapshot can differ from
  // the final one: a compatible MP4 starts as "compatible" and ends as "libx264-software".
  Result<JobProgress> start(NleExportRequest r) { return start_nle_export(app, states, states, *state, *safety, std::move(r)); }

  // The file a route writes of `doc`, to the end of its job: "compatible"
  // (the FFmpeg graph) or "vaderaziz" (the compositor's isolated worker,
  // this build's program).
  std::string export_through(const json::Value& doc, const std::string& name, const std::string& pipeline,
                             std::uint32_t w, std::uint32_t h, const std::string& quality = "quality") {
    // VEXLO_BUILD_DIR must be set for this route, because a std::string cannot be made from a null
    // pointer.
    if (pipeline == "vaderaziz") env->worker_program = std::string(std::getenv("VEXLO_BUILD_DIR")) + "/vexlo";
    const std::string out = (dir / (name + ".mp4")).string();
    // Hardware is allowed only for "vaderaziz", which refuses a request without it.
    auto started = start(request(doc, out, w, h, 30, pipeline, quality, pipeline == "vaderaziz"));
    EXPECT_TRUE(started.ok()) << started.error().message;
    // EXPECT_TRUE does not leave the function, and a refused start has no job id to wait on.
    if (!started.ok()) return out;
    const JobProgress done = wait_end(started->job_id);
    EXPECT_EQ(done.phase, "completed") << done.error.value_or("");
    if (pipeline == "vaderaziz") {
      EXPECT_EQ(started->backend, "d3d11-surfaces");
    }
    return out;
  }

  // Waits for the job's end and for its thread's clean-up.
  JobProgress wait_end(const std::string& job_id) {
    auto job = state->find(job_id);
    for (int i = 0; i < 6000; ++i) {
      // A settled job may still have a thread cleaning up, so checks for scratch folders and
      // leases would race without the second condition. It counts the registry's other job threads
      // too: while another export runs, this waits out its limit of 6000 polls of 20 ms, about two
      // minutes, then returns the snapshot as it stands.
      if (job->settled() && state->job_threads().running() == 0) break;
      std::this_thread::sleep_for(20ms);
    }
    return job->snapshot();
  }

  JobProgress wait_phase(const std::string& job_id, std::string_view phase) {
    auto job = state->find(job_id);
    // Also stops when the job settles, so one that fails early does not use up the minute. Callers
    // must compare the returned phase themselves.
    for (int i = 0; i < 6000 && job->snapshot().phase != phase && !job->settled(); ++i) std::this_thread::sleep_for(10ms);
    return job->snapshot();
  }

  // Entries of `dir` whose names begin with the scratch prefix.
  int scratch_folders() {
    int n = 0;
    for (const auto& e : stdfs::directory_iterator(dir))
      if (e.path().filename().string().rfind(".vexlo-export-", 0) == 0) ++n;
    return n;
  }
  std::size_t leases() { return safety->counts()->leases; }

  // A folder holding `ffmpeg` (the script) and the real ffprobe.
  stdfs::path stand_in_tools(const std::string& script) {
    // Scripts usually exit 0 on an argument `null`, which marks the encoder trial, so that only
    // the real encode misbehaves. Only VEXLO_FFMPEG_DIR is redirected; media() and probe() still
    // run the real tools.
    const stdfs::path tools = dir / "tools";
    stdfs::create_directories(tools);
    write_export_text(tools / "ffmpeg", "#!/bin/bash\n" + script);
    // A newly written file has no execute permission, and the export has to launch this one.
    stdfs::permissions(tools / "ffmpeg", stdfs::perms::owner_all);
    std::error_code ec;
    // The error code keeps a second call in the same test from throwing when the link already
    // exists.
    stdfs::create_symlink("/usr/bin/ffprobe", tools / "ffprobe", ec);
    ::setenv("VEXLO_FFMPEG_DIR", tools.c_str(), 1);
    return tools;
  }

  std::string probe(const stdfs::path& file, const std::string& entries) {
    const stdfs::path out = dir / "probe.txt";
    // Counting frames makes ffprobe decode the stream, so nb_read_frames reports real frames: 60
    // for two seconds at 30 fps. The text file is overwritten by each call.
    run_command("ffprobe -v error -count_frames " + entries + " -of default=nw=1 '" + file.string() + "' > '" +
                out.string() + "'");
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Must stay above `app`, which is constructed from it; members are initialised in declaration
  // order.
  RecordingHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  std::shared_ptr<JobRegistry> state;
  std::shared_ptr<update_safety::UpdateSafety> safety =
      std::make_shared<update_safety::UpdateSafety>(update_safety::UpdateSafety::create());
  // Shared with `states`, so limits or a worker program set here before start() reach the export.
  std::shared_ptr<ExportEnvironment> env;
  stdfs::path dir;
};

}  // namespace vexlo::nle::testing
