// The GPU routes with stand-ins: a compositor admission that accepts the
// scene or plans a Vulkan source, a worker that is a shell script, and an
// FFmpeg whose Vulkan discovery, trial and run are scripted.
#include "run_fixture.h"
#include "vexlo/core/refusal_reasons.h"

namespace vexlo::nle::testing {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::nle::export_run::ExportRouteAdmission;
using vexlo::nle::export_run::GpuScene;
using vexlo::nle::export_run::VulkanSource;

namespace {

// Tests steer both answers through the optional members: a set scene wins over a set refusal, and
// with neither the plain caption-layer error is given. Left untouched, it refuses both GPU routes.
struct StandInAdmission final : ExportRouteAdmission {
  std::optional<GpuScene> scene;
  std::optional<VulkanSource> vulkan;
  json::Value seen;  // the document of the last scene asked for
  std::optional<Error> refusal;  // the admission's refusal, else a plain one
  Result<GpuScene> evaluate_scene(const json::Value& document, std::string_view) override {
    // Kept before the answer is chosen, so a test can look at the document even when the scene is
    // refused.
    seen = document;
    if (scene) return *scene;
    if (refusal) return *refusal;
    return make_error("X", "scene has a caption layer");
  }
  Result<VulkanSource> plan_vulkan_source(const json::Value&, std::string_view) override {
    if (vulkan) return *vulkan;
    return make_error("X", "more than one clip");
  }
  Status mux_render_audio(BackgroundJob&, const json::Value&, std::string_view, const GpuScene&,
                          const std::filesystem::path& video, const std::filesystem::path& partial) override {
    std::error_code ec;
    // No audio is mixed: the worker's video simply becomes the partial file. A rename works only
    // within one file system, and a failure is handed back as the step's error.
    stdfs::rename(video, partial, ec);
    if (ec) return make_error("X", ec.message());
    return {};
  }
};

// admission and env->admission are the same object, so a test can change its answers after the
// fixture is built and the export sees them.
struct GpuRoutes : ExportRun {
  GpuRoutes() {
    admission = std::make_shared<StandInAdmission>();
    env->admission = admission;
  }
  void worker(const std::string& script) {
    env->worker_program = "/bin/sh";
    // With sh -c, the first argument after the script becomes $0. The word worker fills that
    // place, so the arguments the export adds start at $1.
    env->worker_leading_arguments = {"-c", script, "worker"};
  }
  std::shared_ptr<StandInAdmission> admission;
};

TEST_F(GpuRoutes, TheIsolatedWorkerRendersAndTheParentPublishes) {
  admission->scene = GpuScene{1'000'000, 64, 36, 64, 36, 2, 0};
  // The script reads its output path from the file named by its second argument. Cut at the double
  // quotes, "videoOutput":"path" has the path as its fourth field; this needs the key and value
  // written without a space between them. The progress lines go to standard error, and a failed
  // encode ends the script with 3.
  worker("out=$(grep -o '\"videoOutput\":\"[^\"]*\"' \"$2\" | cut -d'\"' -f4)\n"
         "echo worker_stage=decode >&2; echo out_time_us=500000 >&2\n"
         "ffmpeg -v error -y -f lavfi -i testsrc=s=64x36:r=30:d=1 -c:v libx264 -pix_fmt yuv420p \"$out\" || exit 3\n"
         "echo out_time_us=1000000 >&2\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "gpu.mp4").string(), 64, 36, 30, "vaderaziz", "fast", true));
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(started->backend, "d3d11-surfaces");
  const JobProgress end = wait_end(started->job_id);
  ASSERT_EQ(end.phase, "completed") << end.error.value_or("");
  EXPECT_GT(stdfs::file_size(dir / "gpu.mp4"), 1024u);
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

TEST_F(GpuRoutes, AWorkerThatOnlyReportsStagesIsStalled) {
  admission->scene = GpuScene{1'000'000, 64, 36, 64, 36, 1, 0};
  env->worker_inactivity = std::chrono::seconds(2);
  // The script would run forever and reports a stage about every 50 ms, far more often than the
  // two-second limit, but never an out_time_us. The wait below therefore ends only if stage lines
  // do not count as progress and the export ends the worker itself.
  worker("while :; do echo worker_stage=still-here >&2; sleep 0.05; done\n");
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "gpu.mp4").string(), 64, 36, 30, "vaderaziz", "fast", true));
  ASSERT_TRUE(started.ok()) << started.error().message;
  const JobProgress end = wait_end(started->job_id);
  EXPECT_EQ(end.phase, "failed");
  EXPECT_EQ(end.error.value_or(""),
            "Vaderaziz GPU export failed: isolated D3D11 export worker stalled without progress. Select Compatible "
            "to retry with the exact CPU compositor.");
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// A worker that fails because a source's file went away names that asset
// in the failed job's record, as the Compatible route's refusal names an
// offline one, so the page can say which file is missing; a failure with
// every file in place names none.
TEST_F(GpuRoutes, AWorkerFailingOnAGoneSourceNamesTheAsset) {
  const struct {
    const char* name;
    bool remove;
    std::optional<std::string> asset, cause;
  } cases[] = {
      {"source removed", true, "a", "missing"},
      {"files in place", false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    admission->scene = GpuScene{1'000'000, 64, 36, 64, 36, 1, 0};
    const json::Value doc = two_clip_document(1'000'000, 64, 36);
    // The path is taken from the document itself, so the script removes the very file that asset a
    // points to.
    const std::string source = doc["assets"]["a"]["location"]["path"].get<std::string>();
    // The file is still there when the export starts and goes only once the worker runs. Both
    // cases print the same error and exit with the same code, so the missing file is the only
    // thing that can make the results differ.
    worker(std::string(c.remove ? "rm -f '" + source + "'\n" : "") +
           "echo worker_error=resolve D3D11 worker source: cannot read >&2; exit 1\n");
    auto started = start(request(doc, (dir / "gpu.mp4").string(), 64, 36, 30, "vaderaziz", "fast", true));
    ASSERT_TRUE(started.ok()) << started.error().message;
    const JobProgress end = wait_end(started->job_id);
    EXPECT_EQ(end.phase, "failed");
    EXPECT_EQ(end.asset_id, c.asset);
    EXPECT_EQ(end.error_cause, c.cause);
    const json::Value record = vexlo::jobs::job_progress_value(end);
    // Without an asset the key is left out of the record altogether.
    EXPECT_EQ(record.contains("assetId"), c.asset.has_value());
    EXPECT_TRUE(end.error.value_or("").starts_with("Vaderaziz GPU export failed: isolated D3D11 export worker failed: "))
        << end.error.value_or("");
    EXPECT_EQ(scratch_folders(), 0);
    EXPECT_EQ(leases(), 0u);
  }
}

TEST_F(GpuRoutes, AGifFallsBackToTheCpuWhenGpuCompositionFails) {
  struct Case {
    std::optional<GpuScene> scene;
    std::string backend;
    std::string fallback;
  };
  // The first case is refused when the route is chosen, so the job starts on the CPU backend. The
  // second is accepted, starts on the GPU backend and falls back only when the worker fails. The
  // worker's standard error, no device, ends up inside the reason.
  const Case cases[] = {
      {std::nullopt, "gif-palette-fast", "GPU composition: scene has a caption layer"},
      {GpuScene{1'000'000, 64, 36, 64, 36, 1, 0}, "gif-gpu-compose-palette-fast",
       "GPU composition unavailable (isolated GIF GPU worker failed: no device); exact CPU composition used"},
  };
  worker("echo no device >&2; exit 3\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.backend);
    admission->scene = c.scene;
    auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "out.gif").string(), 64, 36, 15,
                                 "compatible", "fast", true));
    ASSERT_TRUE(started.ok()) << started.error().message;
    EXPECT_EQ(started->backend, c.backend);
    const JobProgress end = wait_end(started->job_id);
    // A failed GPU worker does not fail a GIF export, unlike the MP4 exports above: the job goes
    // on, completes, and keeps the reason beside the result.
    ASSERT_EQ(end.phase, "completed") << end.error.value_or("");
    EXPECT_EQ(end.fallback_reason.value_or(""), c.fallback);
    // The backend at the end is the one that made the file, so in the second case it differs from
    // the one given at the start.
    EXPECT_EQ(end.backend, "gif-palette-fast");
    // One second at 15 frames a second gives 15 frames; counting the frames read shows the CPU
    // pass drew the whole length.
    EXPECT_NE(probe(dir / "out.gif", "-show_entries stream=nb_read_frames").find("nb_read_frames=15"),
              std::string::npos);
    EXPECT_EQ(scratch_folders(), 0);
    EXPECT_EQ(leases(), 0u);
  }
}

TEST_F(GpuRoutes, AssetsOfUnknownAlphaAreProbedBeforeTheRouteIsChosen) {
  const stdfs::path with_alpha = dir / "alpha.webm", opaque = dir / "opaque.webm";
  run_command("ffmpeg -v error -y -f lavfi -i color=c=red@0.5:s=64x36:r=30:d=1,format=yuva420p -c:v libvpx-vp9 "
              "-pix_fmt yuva420p '" + with_alpha.string() + "'");
  run_command("ffmpeg -v error -y -f lavfi -i color=c=blue:s=64x36:r=30:d=1 -c:v libvpx-vp9 -pix_fmt yuv420p '" +
              opaque.string() + "'");
  ExportDoc d;
  d.sequence({"v1"}, 1'000'000);
  // a and o carry no hasAlpha, so the answer has to come from their files. k says true although
  // its file is opaque: if it were probed as well, the answer would turn to false.
  d.asset("a", "video", with_alpha.string(), {{"codec", "vp9"}})
      .asset("o", "video", opaque.string(), {{"codec", "vp9"}})
      .asset("k", "video", opaque.string(), {{"codec", "vp9"}, {"hasAlpha", true}});
  d.track("v1", "video", {clip("c1", "a", 0, 300'000), clip("c2", "o", 300'000, 300'000), clip("c3", "k", 600'000, 400'000)});
  auto refused = start(request(d.doc, (dir / "alpha.mp4").string(), 64, 36, 30, "vaderaziz", "fast", true));
  ASSERT_FALSE(refused.ok());
  const json::Value& assets = admission->seen["assets"];
  // A missing key is read as null, which equals neither true nor false, so an asset that was not
  // probed fails the check.
  EXPECT_EQ(assets["a"].value("hasAlpha", json::Value()), json::Value(true));
  EXPECT_EQ(assets["o"].value("hasAlpha", json::Value()), json::Value(false));
  EXPECT_EQ(assets["k"].value("hasAlpha", json::Value()), json::Value(true));  // a known answer stands
}

// The arguments are padded with a space at each end so that a whole word matches even when it
// comes first or last, and the first matching branch wins. The encoder listing names whatever
// ENCODER holds. A run with a null output, the trial, succeeds at once. For anything else the
// empty loop leaves the last argument, the output, in o, and the real FFmpeg encodes a test
// pattern there with its progress on standard error.
const char* kVulkanFfmpeg =
    "case \" $* \" in\n"
    "  *vulkan=list*) echo '[Vulkan @ 0x1] 0: Soft GPU (cpu)' >&2; echo '[Vulkan @ 0x1] 1: Fake GPU (discrete) (0x1)' >&2;;\n"
    "  *' -filters '*) printf ' ... libplacebo V->V x\\n ... overlay_vulkan VV->V x\\n ... gblur_vulkan V->V x\\n"
    " ... blend_vulkan VV->V x\\n';;\n"
    "  *' -encoders '*) echo \" V..... $ENCODER Vulkan H.264\";;\n"
    "  *' null '*) exit 0;;\n"
    "  *) for o in \"$@\"; do :; done\n"
    "     exec /usr/bin/ffmpeg -v error -y -progress pipe:2 -nostats -f lavfi -i testsrc=s=64x36:r=30:d=1 "
    "-c:v libx264 -pix_fmt yuv420p \"$o\";;\n"
    "esac\n";

TEST_F(GpuRoutes, VulkanRunsWhenTheToolchainIsComplete) {
  // The source need not exist, because the scripted FFmpeg ignores its inputs. No scene is set, so
  // the D3D11 route is refused and Vulkan is the one left.
  admission->vulkan = VulkanSource{"/unused.mp4", 0, 1'000'000};
  stand_in_tools(kVulkanFfmpeg);
  ::setenv("ENCODER", "h264_vulkan", 1);
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "vk.mp4").string(), 64, 36, 30,
                               "vaderaziz", "balanced", true));
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(started->backend, "vulkan-direct");
  const JobProgress end = wait_end(started->job_id);
  ASSERT_EQ(end.phase, "completed") << end.error.value_or("");
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// The route's choice finds the toolchain, and the encoder's trial tries the
// adapter the command was built for instead of asking FFmpeg again.
// The Vulkan preflight's deadline counts from its start: a trial encode
// that is still working when it passes is ended, and the route refused.
TEST_F(GpuRoutes, AVulkanPreflightStillWorkingAtItsDeadlineTimesOut) {
  env->limits.vulkan_preflight = std::chrono::seconds(1);
  admission->vulkan = VulkanSource{"/unused.mp4", 0, 1'000'000};
  // The loop runs for some three to four seconds, well past the one-second deadline, and needs a
  // shell that counts SECONDS, as bash does. It waits inside the shell, without a sleep command,
  // so ending the script leaves no child process behind. Its exit 0 would let the trial pass if
  // the deadline did not end it.
  const std::string busy = "end=$((SECONDS + 4)); while [ $SECONDS -lt $end ]; do :; done; exit 0";
  // Only the trial is held up, known by its 16 frames; the other calls fall through to the usual
  // script.
  stand_in_tools(std::string("case \" $* \" in *' -frames:v 16 '*) ") + busy + ";; esac\n" + kVulkanFfmpeg);
  ::setenv("ENCODER", "h264_vulkan", 1);
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "vk.mp4").string(), 64, 36, 30,
                               "vaderaziz", "balanced", true));
  // The timeout may show as a refused start or as a failed job; either way its text must name the
  // discrete adapter.
  std::string told = started.ok() ? wait_end(started->job_id).error.value_or("") : started.error().message;
  EXPECT_NE(told.find("Vulkan preflight timed out on Fake GPU"), std::string::npos) << told;
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// Choosing the route and preparing the run both need the toolchain, so a second search would show
// up as a second listing call here.
TEST_F(GpuRoutes, TheVulkanToolchainIsFoundOncePerExport) {
  admission->vulkan = VulkanSource{"/unused.mp4", 0, 1'000'000};
  const stdfs::path calls = dir / "calls.txt";
  // The added line runs before the case, so each call leaves one line with its arguments,
  // whichever branch answers it.
  stand_in_tools("echo \"$*\" >> '" + calls.string() + "'\n" + kVulkanFfmpeg);
  ::setenv("ENCODER", "h264_vulkan", 1);
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "vk.mp4").string(), 64, 36, 30,
                               "vaderaziz", "balanced", true));
  ASSERT_TRUE(started.ok()) << started.error().message;
  // The file is read only after the job has ended, so calls made during the run are counted too.
  ASSERT_EQ(wait_end(started->job_id).phase, "completed");
  int adapters = 0, encoders = 0, trials = 0;
  std::ifstream in(calls);
  for (std::string line; std::getline(in, line);) {
    adapters += line.find("vulkan=list") != std::string::npos;
    encoders += line.find("-encoders") != std::string::npos;
    // vk:1 is the index of the discrete adapter in the scripted listing, where 0 is the CPU one.
    // The null output sets the trial apart from the real run, which writes to a file.
    trials += line.find("vulkan=vk:1") != std::string::npos && line.find(" null") != std::string::npos;
  }
  EXPECT_EQ(adapters, 1);
  EXPECT_EQ(encoders, 1);
  EXPECT_EQ(trials, 1) << "the trial did not try the discrete adapter the command names";
}

TEST_F(GpuRoutes, AnIncompleteToolchainIsNamedBesideTheWorkersReason) {
  admission->vulkan = VulkanSource{"/unused.mp4", 0, 1'000'000};
  // The adapter and all the scripted filters are found, but ENCODER is libx264 here, so the
  // listing holds no Vulkan encoder and that alone makes the toolchain incomplete.
  stand_in_tools(kVulkanFfmpeg);
  ::setenv("ENCODER", "libx264", 1);
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "vk.mp4").string(), 64, 36, 30,
                               "vaderaziz", "balanced", true));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message,
            "VEXLO_FULL_GPU_UNAVAILABLE: Vaderaziz requires end-to-end GPU composition and encoding; this project is "
            "not eligible. D3D11: scene has a caption layer; Vulkan: Fake GPU does not expose the complete zero-copy "
            "compositor/encoder toolchain Select Compatible to render the exact scene with the CPU compositor.");
  EXPECT_EQ(scratch_folders(), 0);
  EXPECT_EQ(leases(), 0u);
}

// The refusal keeps its text and names each route's reason: the thing the
// compositor's admission named first, then the Vulkan route's.
TEST_F(GpuRoutes, TheRefusalNamesEachRoutesReason) {
  admission->refusal = make_error("D3D11_EXPORT_REFUSED", "D3D11 v1 contains an unsupported visual layer",
                                  RefusalReasons{{{"text", "D3D11 v1 contains an unsupported visual layer"}}});
  auto started = start(request(two_clip_document(1'000'000, 64, 36), (dir / "named.mp4").string(), 64, 36, 30,
                               "vaderaziz", "balanced", true));
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().message,
            "VEXLO_FULL_GPU_UNAVAILABLE: Vaderaziz requires end-to-end GPU composition and encoding; this project is "
            "not eligible. D3D11: D3D11 v1 contains an unsupported visual layer; Vulkan: more than one clip Select "
            "Compatible to render the exact scene with the CPU compositor.");
  // The detail is looked up by its type and may be null, so it is asserted before it is read.
  const RefusalReasons* named = detail_of<RefusalReasons>(started.error());
  ASSERT_NE(named, nullptr);
  // The kind given by the admission is kept and only the route's name is put before its text, even
  // where the text already starts with D3D11. The plain Vulkan error becomes kind other. The
  // vectors are compared in order, so D3D11 must come first.
  EXPECT_EQ(named->reasons, (std::vector<RefusalReason>{{"text", "D3D11: D3D11 v1 contains an unsupported visual layer"},
                                                         {"other", "Vulkan: more than one clip"}}));
  EXPECT_EQ(leases(), 0u);
}

}  // namespace
}  // namespace vexlo::nle::testing
