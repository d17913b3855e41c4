// The Lottie clip renderer on a fixture template: its master and preview
// as FFprobe reads them, and a cancelled render that leaves nothing. Then a
// shipped template at full HD through the render command's body, rendered
// to the end and cancelled at its tenth frame.
#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>

#include "../commands/quiet_host.h"
#include "../nle_jobs/package_fixture.h"
#include "motion_fixture.h"
#include "shipped_request.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/motion/render_job.h"
#include "vexlo/app/program_states.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::media_probe::locate_media_tool;

namespace {

using namespace testing;

// Runs a shell command and returns its standard output. The exit status is dropped, so a failed
// command shows up as text that does not match; standard error is captured just when the command
// redirects it. Callers quote paths for the shell.
std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string ffmpeg() { return *locate_media_tool("ffmpeg"); }

// Takes a small template through load, validation, engine parsing and planning, so the tests can
// call the renderer directly instead of starting a job. googletest builds a new fixture per test,
// so job and plan are not shared between them.
struct LottieClip : ::testing::Test {
  LottieClip() : app(host) {
    root = scratch("clip");
    write_template(root, "clip", lottie_manifest("clip"));
    auto loaded = load_motion_template(root, "clip");
    // 200 by 100 pixels at 30/1 fps for 1'000'000 microseconds, hence the 30 frames expected
    // below.
    auto validated = validate_motion_request(loaded->manifest, {{"title", "Clip"}}, 200, 100, 30, 1, 1'000'000);
    // The star applies to the `lottie` member, not to the parse result, and `auto` copies the spec
    // out before the temporary goes away.
    auto spec = *parse_motion_engine("clip", loaded->manifest)->lottie;
    auto built = build_lottie_render_plan(root, loaded->folder, loaded->manifest, loaded->summary, spec, *validated);
    EXPECT_TRUE(built.ok()) << built.error().message;
    plan = std::make_shared<const LottieRenderPlan>(std::move(*built));
    job = *state.register_nle_job("motion-render", 1'000'000, "thorvg-lottie");
  }
  // Declared before `app`, which is constructed from it; members are built in this order.
  commands::testing::QuietHost host;
  vexlo::app::ProgramStates states;
  commands::App app;
  JobRegistry state;
  stdfs::path root;
  std::shared_ptr<const LottieRenderPlan> plan;
  std::shared_ptr<BackgroundJob> job;
};

TEST_F(LottieClip, MasterAndPreviewWithAlpha) {
  const stdfs::path staging = root / "staging";
  stdfs::create_directories(staging);
  MotionProgressReporter progress(app, job, std::chrono::steady_clock::now());
  auto rendered = make_lottie_clip_engine(plan, ffmpeg())->render(staging, progress, [] { return false; });
  ASSERT_TRUE(rendered.ok()) << printed_motion_error(rendered.error());
  EXPECT_EQ(rendered->metadata.at("frames"), 30);
  EXPECT_TRUE(rendered->deterministic);
  // -count_frames decodes the stream to count its frames. FFprobe prints fields in its own order,
  // so width and height come before pix_fmt although asked for after it.
  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,pix_fmt,width,height,nb_read_frames -of csv=p=0 ";
  // FFmpeg 5.1 reads the 4444 master back as 12-bit: any format with alpha.
  const std::string master = run(probe + "'" + (staging / "master.mov").string() + "'");
  EXPECT_TRUE(master.starts_with("prores,200,100,yuva444p")) << master;
  EXPECT_NE(master.find(",30"), std::string::npos) << master;
  const std::string preview = run("ffprobe -v error -show_entries stream=codec_name:stream_tags=alpha_mode -of csv=p=0 '" +
                                  (staging / "preview.webm").string() + "'");
  EXPECT_EQ(preview, "vp9,1\n");
  // The renderer leaves the job in "validating": a successful render does not itself complete the
  // job.
  EXPECT_EQ(job->snapshot().phase, "validating");
}

TEST_F(LottieClip, CancelledLeavesNothing) {
  const stdfs::path staging = root / "staging-cancelled";
  stdfs::create_directories(staging);
  MotionProgressReporter progress(app, job, std::chrono::steady_clock::now());
  // Ten checks answer false and the eleventh true, so the cancel comes after the render has begun.
  int asked = 0;
  auto rendered =
      make_lottie_clip_engine(plan, ffmpeg())->render(staging, progress, [&asked] { return ++asked > 10; });
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(motion_error_job_text(rendered.error()), "cancelled");
  // is_empty also needs the folder to exist: the files go, the folder stays.
  EXPECT_TRUE(stdfs::is_empty(staging));
  // The same plan with an encoder path that cannot be started. The message names the path and the
  // encoding; the system's reason after the colon is not compared.
  auto missing = make_lottie_clip_engine(plan, "/nonexistent/ffmpeg")->render(staging, progress, [] { return false; });
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(printed_motion_error(missing.error()).starts_with("MOTION_ENCODER: spawn /nonexistent/ffmpeg (prores-4444): "))
      << printed_motion_error(missing.error());
}

// The shortest shipped Lottie template that allows one second.
constexpr const char* kShipped = "arrow-callout";

std::string probe(const stdfs::path& file, const std::string& entries) {
  return run("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries + " -of default=nw=1 '" +
             file.string() + "'");
}

// Every file under `folder` that is a render's output, finished or still
// being written under its temporary name.
std::vector<std::string> render_outputs(const stdfs::path& folder) {
  std::vector<std::string> out;
  // Throws if `folder` does not exist. The order of entries is unspecified, so callers compare a
  // count or emptiness.
  for (const auto& e : stdfs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name.find(".mov") != std::string::npos || name.find(".webm") != std::string::npos)
      out.push_back(e.path().string());
  }
  return out;
}

struct ShippedLottieRender : nle::testing::PackageFixture {};

TEST_F(ShippedLottieRender, OneSecondAtFullHdToMasterAndPreview) {
  const NleMotionRenderRequest request = testing::shipped_request(root, "arrow-1", kShipped, {30, 1}, 1'000'000);
  auto started = start_motion_render(app, states, states, states, nle::testing::kEditor, request);
  ASSERT_TRUE(started.ok()) << started.error().message;
  EXPECT_EQ(started->backend, "thorvg-lottie");
  const JobProgress done = wait_terminal(started->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  // The hash names the master, the preview and the record, so the paths below follow from it.
  const std::string hash = json::Value::parse(done.motion->dump()).at("renderHash");
  const stdfs::path package(root);
  const stdfs::path master = package / "media" / "owned" / ("motion-" + hash + ".mov");
  const stdfs::path preview = package / "cache" / "motion" / (hash + ".preview.webm");
  // 30 fps for one second.
  EXPECT_EQ(probe(master, "stream=codec_name,pix_fmt,width,height,nb_read_frames"),
            "codec_name=prores\nwidth=1920\nheight=1080\npix_fmt=yuva444p12le\nnb_read_frames=30\n");
  EXPECT_EQ(probe(preview, "stream=codec_name,width,height,nb_read_frames:stream_tags=alpha_mode"),
            "codec_name=vp9\nwidth=1920\nheight=1080\nnb_read_frames=30\nTAG:alpha_mode=1\n");
  // FFmpeg's own VP9 decoder drops the alpha plane; libvpx's keeps it.
  const std::string decoded = run(ffmpeg() + " -v info -nostdin -c:v libvpx-vp9 -i '" + preview.string() +
                                  "' -frames:v 1 -vf showinfo -f null - 2>&1");
  EXPECT_NE(decoded.find(" fmt:yuva420p "), std::string::npos) << decoded;
  std::ifstream metadata(package / "cache" / "motion" / (hash + ".json"));
  const json::Value record = json::Value::parse(metadata);
  EXPECT_EQ(record.at("engine"), "lottie");
  EXPECT_EQ(record.at("frames"), 30);
  EXPECT_EQ(record.at("deterministic"), true);
  EXPECT_TRUE(stdfs::is_empty(package / "cache" / "motion" / "staging"));
}

// The program's own clip renderer, held at its cancellation check once the
// job shows ten frames done until the test has cancelled the job: the
// cancel lands at frame 10 however fast the frames are drawn.
struct HeldAtFrame final : MotionRenderEngine {
  HeldAtFrame(std::shared_ptr<MotionRenderEngine> inner, std::shared_ptr<JobRegistry> state,
              std::shared_future<std::string> job_id)
      : inner(std::move(inner)), state(std::move(state)), job_id(std::move(job_id)) {}
  Result<MotionRenderOutput> render(const stdfs::path& staging, MotionProgressReporter& progress,
                                    const std::function<bool()>& cancelled) override {
    // Blocks until the test hands over the id, which start_motion_render returns after it has
    // already asked for this engine.
    const std::string id = job_id.get();
    return inner->render(staging, progress, [&] {
      // `held` makes this a one-time stop: a promise can be set once, and a second set_value would
      // throw.
      if (!held && frames_done(id) >= 10) {
        held = true;
        reached.set_value(frames_done(id));
        std::unique_lock lock(mu);
        // Bounded only so that a failed test cannot hang the fixture.
        cv.wait_for(lock, std::chrono::seconds(60), [this] { return released; });
      }
      // Asked after the wait, so a cancel made during the hold is seen by this same check.
      return cancelled();
    });
  }
  std::string backend() const override { return inner->backend(); }
  void release() {
    std::lock_guard lock(mu);
    // Changed under the mutex, so a release cannot slip between the waiter's test of the flag and
    // its sleep.
    released = true;
    cv.notify_all();
  }
  // The running share the job records, back in frames of the 30.
  long frames_done(const std::string& id) const {
    auto p = state->get_job(id);
    // An unknown job, another phase or a total of zero counts as no frames, which also keeps the
    // division below from dividing by zero.
    if (!p.ok() || p->phase != "running" || p->total <= 0) return 0;
    // Running takes 95 percent of the total. With a total of 1'000'000, ten frames of 30 come to
    // about 316'666; divided by 950'000 and multiplied by 30 that is 9.99998, which truncation
    // would turn into 9 and lround makes 10.
    return std::lround(p->completed / (p->total * 0.95) * 30);
  }

  std::shared_ptr<MotionRenderEngine> inner;
  std::shared_ptr<JobRegistry> state;
  std::shared_future<std::string> job_id;
  bool held = false;
  std::promise<long> reached;
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
};

TEST_F(ShippedLottieRender, CancelAtFrameTenLeavesNoOutput) {
  std::promise<std::string> job_id;
  std::shared_ptr<HeldAtFrame> engine;
  auto engines = std::make_shared<MotionRenderEngines>();
  // Runs inside start_motion_render and fills the local `engine` by reference. get_future may be
  // called once per promise, so this factory must run once per test.
  engines->lottie = [&](std::shared_ptr<const LottieRenderPlan> plan, const std::string& ffmpeg) {
    engine = std::make_shared<HeldAtFrame>(make_lottie_clip_engine(std::move(plan), ffmpeg), state,
                                           job_id.get_future().share());
    return engine;
  };
  states.motion_render_engines = engines;
  const NleMotionRenderRequest request = testing::shipped_request(root, "arrow-2", kShipped, {30, 1}, 1'000'000);
  auto started = start_motion_render(app, states, states, states, nle::testing::kEditor, request);
  ASSERT_TRUE(started.ok()) << started.error().message;
  ASSERT_TRUE(engine);
  // Lets the renderer, waiting in job_id.get(), go on.
  job_id.set_value(started->job_id);
  std::future<long> reached = engine->reached.get_future();
  ASSERT_EQ(reached.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_EQ(reached.get(), 10);
  const stdfs::path package(root);
  // The encoders are mid-file when the cancel comes.
  EXPECT_EQ(render_outputs(package / "cache" / "motion" / "staging").size(), 2u);
  // Cancel comes before release: the other way round the renderer could pass its check and draw
  // on.
  ASSERT_TRUE(state->cancel_job(app, started->job_id).ok());
  engine->release();
  const JobProgress done = wait_terminal(started->job_id);
  EXPECT_EQ(done.phase, "cancelled");
  // Searches the whole package, so a master or preview moved out of staging would be found too.
  EXPECT_EQ(render_outputs(package), std::vector<std::string>{});
  EXPECT_TRUE(stdfs::is_empty(package / "media" / "owned"));
  EXPECT_TRUE(stdfs::is_empty(package / "cache" / "motion" / "staging"));
}

}  // namespace
}  // namespace vexlo::nle::motion
