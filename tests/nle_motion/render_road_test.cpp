// The render road from an approved package to a completed job, with the
// clip renderer replaced by an engine that has FFmpeg write a ProRes 4444
// master and a VP9 preview with alpha.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "../nle_jobs/package_fixture.h"
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include "vexlo/core/app_paths.h"
#include "vexlo/media/grant_store.h"
#include "vexlo/jobs/staging_sweep.h"
#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion {

using vexlo::jobs::JobProgress;
using vexlo::jobs::is_terminal_phase;
using vexlo::jobs::parse_motion_staging_name;

namespace {

namespace stdfs = std::filesystem;

// Writes the two files with FFmpeg; `alpha` false drops the master's alpha.
// A gate, when closed, holds the render until the test opens it. `fault`,
// when set, is thrown from the render; `after_write` runs once both files
// are written.
struct TestEngine final : MotionRenderEngine {
  bool alpha = true;
  std::string fault;
  std::function<void()> after_write;
  // Runs once the files' identities are taken, with the master's path.
  std::function<void(const std::string&)> after_identity;
  std::shared_ptr<std::mutex> mu = std::make_shared<std::mutex>();
  std::shared_ptr<std::condition_variable> cv = std::make_shared<std::condition_variable>();
  std::shared_ptr<bool> open = std::make_shared<bool>(true);

  Result<MotionRenderOutput> render(const stdfs::path& staging, MotionProgressReporter& progress,
                                    const std::function<bool()>& cancelled) override {
    {
      std::unique_lock lock(*mu);
      cv->wait(lock, [&] { return *open; });
    }
    if (cancelled()) return motion_error(MotionErrorKind::Cancelled, "");
    if (!fault.empty()) throw std::runtime_error(fault);
    progress.report({MotionPhase::Running, std::nullopt, 30, 30, 60});
    const std::string source = "-f lavfi -i color=c=red@0.5:s=64x36:r=30:d=0.2,format=rgba";
    const std::string master = (staging / "master.mov").string(), preview = (staging / "preview.webm").string();
    const std::string m = "ffmpeg -v error -nostdin -y " + source + " -c:v prores_ks -profile:v 4444 -pix_fmt " +
                          (alpha ? "yuva444p10le" : "yuv444p10le") + " '" + master + "'";
    const std::string p = "ffmpeg -v error -nostdin -y " + source +
                          " -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 0 -crf 40 -deadline realtime '" + preview + "'";
    if (std::system(m.c_str()) != 0 || std::system(p.c_str()) != 0)
      return motion_error(MotionErrorKind::Encoder, "ffmpeg failed");
    if (after_write) after_write();
    MotionRenderOutput out;
    out.master = {master, identity(master)};
    out.preview = {preview, identity(preview)};
    if (after_identity) after_identity(master);
    out.metadata = {{"deterministic", true}, {"engine", "lottie"}, {"frames", 60}, {"thorvg", "test"}};
    out.deterministic = true;
    return out;
  }
  std::string backend() const override { return "thorvg-lottie"; }
  static fs::FileIdentity identity(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
  }
};

struct MotionRender : nle::testing::PackageFixture {
  MotionRender() {
    engines->lottie = [this](std::shared_ptr<const LottieRenderPlan>, const std::string&) { return engine; };
    states.motion_render_engines = engines;
  }
  Result<JobProgress> start(const std::string& title = "Go") {
    NleMotionRenderRequest request;
    request.project_path = root;
    request.asset_id = "cta-1";
    request.template_id = "call-to-action";
    request.params = {{"label", title}};
    request.width = 1920;
    request.height = 1080;
    request.fps = {30, 1};
    request.duration_us = 2'000'000;
    return start_motion_render(app, states, states, states, nle::testing::kEditor, request);
  }
  std::vector<std::string> names(const stdfs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : stdfs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  std::shared_ptr<TestEngine> engine = std::make_shared<TestEngine>();
  std::shared_ptr<MotionRenderEngines> engines = std::make_shared<MotionRenderEngines>();
};

TEST_F(MotionRender, RendersPublishesAndReuses) {
  auto first = start();
  ASSERT_TRUE(first.ok()) << first.error().message;
  EXPECT_EQ(first->phase, "queued");
  EXPECT_EQ(first->backend, "thorvg-lottie");
  // The staging folder carries the job's id, which names the process: the
  // sweep of a later run removes what a killed one left.
  EXPECT_TRUE(parse_motion_staging_name(first->job_id).has_value()) << first->job_id;
  const JobProgress done = wait_terminal(first->job_id);
  ASSERT_EQ(done.phase, "completed") << done.error.value_or("");
  ASSERT_TRUE(done.motion);
  const json::Value motion = json::Value::parse(done.motion->dump());
  const std::string hash = motion.at("renderHash");
  EXPECT_EQ(hash.size(), 64u);
  EXPECT_EQ(motion.at("assetId"), "cta-1");
  EXPECT_EQ(motion.at("deterministic"), true);
  EXPECT_EQ(motion.at("probe").at("hasAlpha"), true);
  EXPECT_TRUE(done.resource_url && done.resource_url->starts_with("vexlo-media://"));
  const stdfs::path package(root);
  EXPECT_EQ(names(package / "media" / "owned"), (std::vector<std::string>{"motion-" + hash + ".mov"}));
  EXPECT_EQ(names(package / "cache" / "motion"),
            (std::vector<std::string>{hash + ".json", hash + ".preview.webm", "staging"}));
  EXPECT_TRUE(names(package / "cache" / "motion" / "staging").empty());
  EXPECT_EQ(names(package / "cache" / "proxies").size(), 1u);
  EXPECT_EQ(json::Value::parse(media::testing::read_file((package / "cache" / "motion" / (hash + ".json")).string())).at("frames"), 60);
  // The same content again: the finished master is reused at once, and its
  // granted preview made into the proxy anew.
  const stdfs::path proxy = stdfs::directory_iterator(package / "cache" / "proxies")->path();
  struct stat before {};
  ASSERT_EQ(::stat(proxy.c_str(), &before), 0);
  auto again = start();
  ASSERT_TRUE(again.ok()) << again.error().message;
  EXPECT_EQ(again->backend, "cache");
  EXPECT_EQ(again->phase, "completed");
  EXPECT_EQ(json::Value::parse(again->motion->dump()).at("renderHash"), hash);
  EXPECT_TRUE(names(package / "cache" / "motion" / "staging").empty());
  struct stat after {};
  ASSERT_EQ(::stat(proxy.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  // The same bytes put in its place by another hand are not the master the
  // program published and granted: rendered anew.
  const stdfs::path master = package / "media" / "owned" / ("motion-" + hash + ".mov");
  const stdfs::path copy = package / "copy.mov";
  ASSERT_TRUE(stdfs::copy_file(master, copy));
  ASSERT_TRUE(stdfs::remove(master));
  stdfs::rename(copy, master);
  auto replaced = start();
  ASSERT_TRUE(replaced.ok()) << replaced.error().message;
  EXPECT_EQ(replaced->backend, "thorvg-lottie");
  EXPECT_EQ(wait_terminal(replaced->job_id).phase, "completed");
}

TEST_F(MotionRender, AMasterWithoutAlphaIsRenderedAnew) {
  engine->alpha = false;
  auto first = start("Flat");
  ASSERT_TRUE(first.ok());
  const JobProgress failed = wait_terminal(first->job_id);
  EXPECT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.error, "MOTION_ENCODER: the rendered master has no alpha channel");
  EXPECT_TRUE(names(stdfs::path(root) / "cache" / "motion" / "staging").empty());
  // A master without alpha already in place is not reused.
  engine->alpha = true;
  auto good = start("Flat");
  const std::string hash = json::Value::parse(wait_terminal(good->job_id).motion->dump()).at("renderHash");
  const stdfs::path master = stdfs::path(root) / "media" / "owned" / ("motion-" + hash + ".mov");
  // A new file in its place: writing into the published one would wait for
  // the read lease its admission holds.
  stdfs::remove(master);
  ASSERT_EQ(std::system(("ffmpeg -v error -nostdin -y -f lavfi -i color=c=blue:s=64x36:r=30:d=0.2 -c:v prores_ks "
                         "-pix_fmt yuv422p10le '" + master.string() + "'").c_str()), 0);
  auto anew = start("Flat");
  ASSERT_TRUE(anew.ok());
  EXPECT_EQ(anew->backend, "thorvg-lottie");
  EXPECT_EQ(wait_terminal(anew->job_id).phase, "completed");
}

TEST_F(MotionRender, CancelWhileQueued) {
  *engine->open = false;
  auto running = start("One");
  ASSERT_TRUE(running.ok());
  auto queued = start("Two");
  ASSERT_TRUE(queued.ok());
  EXPECT_EQ(state->get_job(queued->job_id)->phase, "queued");
  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(state->cancel_job(app, queued->job_id).ok());
  // Watched closely so the figure printed is the wait's own, not a poll's.
  std::string phase = "queued";
  for (int i = 0; i < 60000 && !is_terminal_phase(phase); ++i) {
    phase = state->get_job(queued->job_id)->phase;
    if (!is_terminal_phase(phase)) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // Reported, not asserted: a loaded machine decides the figure.
  std::printf("queued render: cancel to \"%s\" in %.1f ms\n", phase.c_str(),
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count());
  EXPECT_EQ(phase, "cancelled");
  EXPECT_FALSE(state->get_job(queued->job_id)->error);
  EXPECT_FALSE(stdfs::exists(stdfs::path(root) / "cache" / "motion" / "staging" / queued->job_id));
  {
    std::lock_guard lock(*engine->mu);
    *engine->open = true;
  }
  engine->cv->notify_all();
  EXPECT_EQ(wait_terminal(running->job_id).phase, "completed");
}

// A publication that cannot be confirmed leaves the staging folder and what
// is still in it for a later recovery; the job fails with the publication's
// text. The grant store is made unreadable (a plain file where its folder
// goes) while the engine finishes, so the master's admission cannot be
// checked once it has been moved into place.
TEST_F(MotionRender, AnUnconfirmedPublicationKeepsTheStagingFolder) {
  const stdfs::path grants = *roaming_app_data_dir() / std::string(media::kGrantNamespaceName);
  const stdfs::path aside = grants.string() + ".aside";
  engine->after_write = [&] {
    std::error_code ec;
    if (stdfs::exists(grants)) stdfs::rename(grants, aside, ec);
    media::testing::write_file(grants.string(), "not the grant store");
  };
  auto job = start("Unconfirmed");
  ASSERT_TRUE(job.ok()) << job.error().message;
  const JobProgress failed = wait_terminal(job->job_id);
  std::error_code ec;
  stdfs::remove(grants, ec);
  if (stdfs::exists(aside)) stdfs::rename(aside, grants, ec);
  EXPECT_EQ(failed.phase, "failed");
  ASSERT_TRUE(failed.error);
  EXPECT_NE(failed.error->find("UNCONFIRMED"), std::string::npos) << *failed.error;
  EXPECT_FALSE(failed.motion);
  // The master has been moved to its place; the preview waits beside it.
  const stdfs::path staging = stdfs::path(root) / "cache" / "motion" / "staging" / job->job_id;
  EXPECT_EQ(names(staging), std::vector<std::string>{"preview.webm"});
  EXPECT_EQ(names(stdfs::path(root) / "media" / "owned").size(), 1u);
}

// The master the render staged is published only as that very file with
// one name: a second name given to it after the render refuses the
// publication with the generated output's code, and nothing is published.
TEST_F(MotionRender, AStagedMasterWithASecondNameIsNotPublished) {
  const stdfs::path elsewhere = stdfs::path(root) / "elsewhere.mov";
  engine->after_identity = [&](const std::string& master) {
    ASSERT_EQ(::link(master.c_str(), elsewhere.c_str()), 0);
  };
  auto job = start("Linked");
  ASSERT_TRUE(job.ok()) << job.error().message;
  const JobProgress failed = wait_terminal(job->job_id);
  EXPECT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.error, std::optional<std::string>("GENERATED_OUTPUT_CHANGED"));
  EXPECT_TRUE(names(stdfs::path(root) / "media" / "owned").empty());
}

// A render that throws ends "failed" with the exception's text; its staging
// folder goes and the slot is free for the next render.
TEST_F(MotionRender, ARenderThatThrowsFails) {
  engine->fault = "engine fault";
  auto thrown = start("Thrown");
  ASSERT_TRUE(thrown.ok()) << thrown.error().message;
  const JobProgress failed = wait_terminal(thrown->job_id);
  EXPECT_EQ(failed.phase, "failed");
  EXPECT_EQ(failed.error, "MOTION_IO: render job failed: engine fault");
  EXPECT_FALSE(stdfs::exists(stdfs::path(root) / "cache" / "motion" / "staging" / thrown->job_id));
  engine->fault.clear();
  auto next = start("Thrown");
  ASSERT_TRUE(next.ok()) << next.error().message;
  EXPECT_EQ(wait_terminal(next->job_id).phase, "completed");
}

// A render whose thread cannot be started (the program is shutting its job
// threads down) is answered as failed, never left "queued".
TEST_F(MotionRender, AJobThreadThatCannotStartFails) {
  state->job_threads().close();
  auto job = start("Unstarted");
  ASSERT_TRUE(job.ok()) << job.error().message;
  EXPECT_EQ(job->phase, "failed");
  ASSERT_TRUE(job->error);
  EXPECT_TRUE(job->error->starts_with("MOTION_IO: start render job: ")) << *job->error;
  const JobProgress kept = state->get_job(job->job_id).value();
  EXPECT_EQ(kept.phase, "failed");
  EXPECT_EQ(kept.error, job->error);
  EXPECT_FALSE(stdfs::exists(stdfs::path(root) / "cache" / "motion" / "staging" / job->job_id));
}

// What a killed run left in its staging folder goes with the next render.
TEST_F(MotionRender, TheNextRenderSweepsADeadRunsStaging) {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  const stdfs::path left = stdfs::path(root) / "cache" / "motion" / "staging" /
                           ("motion-render-" + std::to_string(child) + "-1797501600123456");
  stdfs::create_directories(left);
  media::testing::write_file((left / "master.mov").string(), "partial");
  auto job = start("Swept");
  ASSERT_TRUE(job.ok()) << job.error().message;
  EXPECT_FALSE(stdfs::exists(left));
  EXPECT_EQ(wait_terminal(job->job_id).phase, "completed");
}

TEST_F(MotionRender, Refusals) {
  NleMotionRenderRequest request;
  request.project_path = root;
  request.asset_id = std::string(161, 'a');
  EXPECT_EQ(start_motion_render(app, states, states, states, nle::testing::kEditor, request).error().message, "Asset cache id is invalid");
  request.asset_id = "a.b";
  EXPECT_EQ(start_motion_render(app, states, states, states, nle::testing::kEditor, request).error().message, "Asset cache id is invalid");
  auto other = start_motion_render(app, states, states, states, "another-window", [&] {
    NleMotionRenderRequest r;
    r.project_path = root;
    r.asset_id = "x";
    r.template_id = "call-to-action";
    r.params = json::Value::object();
    r.width = 1920;
    r.height = 1080;
    r.fps = {30, 1};
    r.duration_us = 2'000'000;
    return r;
  }());
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "MEDIA_OWNER_UNAVAILABLE");
}

}  // namespace
}  // namespace vexlo::nle::motion
