// The Lottie clip renderer on a fixture template: its master and preview
// as FFprobe reads them, and a cancelled render that leaves nothing.
#include <gtest/gtest.h>

#include <cstdio>

#include "../commands/quiet_host.h"
#include "motion_fixture.h"
#include "vexlo/nle/jobs/job_registry.h"
#include "vexlo/nle/jobs/media_tools.h"
#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion {
namespace {

using namespace testing;

std::string run(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

std::string ffmpeg() { return *locate_media_tool("ffmpeg"); }

struct LottieClip : ::testing::Test {
  LottieClip() : app(host) {
    root = scratch("clip");
    write_template(root, "clip", lottie_manifest("clip"));
    auto loaded = load_motion_template(root, "clip");
    auto validated = validate_motion_request(loaded->manifest, {{"title", "Clip"}}, 200, 100, 30, 1, 1'000'000);
    auto spec = *parse_motion_engine("clip", loaded->manifest)->lottie;
    auto built = build_lottie_render_plan(root, loaded->folder, loaded->manifest, loaded->summary, spec, *validated);
    EXPECT_TRUE(built.ok()) << built.error().message;
    plan = std::make_shared<const LottieRenderPlan>(std::move(*built));
    job = *state.register_nle_job("motion-render", 1'000'000, "thorvg-lottie");
  }
  commands::testing::QuietHost host;
  commands::App app;
  NleState state;
  fs::path root;
  std::shared_ptr<const LottieRenderPlan> plan;
  std::shared_ptr<NleJob> job;
};

TEST_F(LottieClip, MasterAndPreviewWithAlpha) {
  const fs::path staging = root / "staging";
  fs::create_directories(staging);
  MotionProgressReporter progress(app, job, std::chrono::steady_clock::now());
  auto rendered = make_lottie_clip_engine(plan, ffmpeg())->render(staging, progress, [] { return false; });
  ASSERT_TRUE(rendered.ok()) << printed_motion_error(rendered.error());
  EXPECT_EQ(rendered->metadata.at("frames"), 30);
  EXPECT_TRUE(rendered->deterministic);
  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,pix_fmt,width,height,nb_read_frames -of csv=p=0 ";
  // FFmpeg 5.1 reads the 4444 master back as 12-bit: any format with alpha.
  const std::string master = run(probe + "'" + (staging / "master.mov").string() + "'");
  EXPECT_TRUE(master.starts_with("prores,200,100,yuva444p")) << master;
  EXPECT_NE(master.find(",30"), std::string::npos) << master;
  const std::string preview = run("ffprobe -v error -show_entries stream=codec_name:stream_tags=alpha_mode -of csv=p=0 '" +
                                  (staging / "preview.webm").string() + "'");
  EXPECT_EQ(preview, "vp9,1\n");
  EXPECT_EQ(job->snapshot().phase, "validating");
}

TEST_F(LottieClip, CancelledLeavesNothing) {
  const fs::path staging = root / "staging-cancelled";
  fs::create_directories(staging);
  MotionProgressReporter progress(app, job, std::chrono::steady_clock::now());
  int asked = 0;
  auto rendered =
      make_lottie_clip_engine(plan, ffmpeg())->render(staging, progress, [&asked] { return ++asked > 10; });
  ASSERT_FALSE(rendered.ok());
  EXPECT_EQ(motion_error_job_text(rendered.error()), "cancelled");
  EXPECT_TRUE(fs::is_empty(staging));
  auto missing = make_lottie_clip_engine(plan, "/nonexistent/ffmpeg")->render(staging, progress, [] { return false; });
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(printed_motion_error(missing.error()).starts_with("MOTION_ENCODER: spawn /nonexistent/ffmpeg (prores-4444): "))
      << printed_motion_error(missing.error());
}

}  // namespace
}  // namespace vexlo::nle::motion
