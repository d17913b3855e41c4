// The job-side pieces of a motion render: output names, the result and the
// completion step, staging clean-up, error texts and the progress reporter.
#include <gtest/gtest.h>

#include "../commands/quiet_host.h"
#include "motion_fixture.h"
#include "vexlo/jobs/job_registry.h"
#include "vexlo/nle/motion/render_error.h"
#include "vexlo/nle/motion/render_progress.h"
#include "vexlo/nle/motion/render_result.h"

namespace vexlo::nle::motion {

using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using vexlo::jobs::JobRegistry;
using vexlo::jobs::serialize_job_progress;
using vexlo::media_probe::NleAssetProbe;

namespace {

using namespace testing;

// A well-formed render hash: 64 lower-case hexadecimal digits.
const std::string kHash(64, 'a');

TEST(MotionRenderFiles, NamesFollowTheRenderHash) {
  EXPECT_EQ(*motion_output_path("/p/Film.vexlo", kHash), stdfs::path("/p/Film.vexlo/media/owned/motion-" + kHash + ".mov"));
  // Each bad hash breaks one rule: upper case, one digit short, one too many, and a letter outside
  // a to f. The hash becomes part of a file name, so nothing but the exact form is let through.
  for (const std::string& bad : {std::string(64, 'A'), std::string(63, 'a'), std::string(65, 'a'), std::string(63, 'a') + "g"})
    EXPECT_EQ(motion_output_path("/p", bad).error().message, "MOTION_INVALID_REQUEST: render hash is invalid") << bad;
  EXPECT_EQ(motion_preview_cache_path("/p", kHash), stdfs::path("/p/cache/motion/" + kHash + ".preview.webm"));
  EXPECT_EQ(motion_staging_folder("/p", "job-1"), stdfs::path("/p/cache/motion/staging/job-1"));
}

TEST(MotionRenderFiles, StagingCleanUp) {
  const stdfs::path dir = scratch("staging");
  // These three names are the outputs the clean-up knows. Once they are gone the folder is empty
  // and is removed too.
  for (const char* name : {"master.mov", "preview.webm", "proxy.webm"}) write_file(dir / "a" / name, "x");
  remove_motion_staging_outputs(dir / "a");
  EXPECT_FALSE(stdfs::exists(dir / "a"));
  // A file with another name is left alone, and its presence keeps the folder in place.
  for (const char* name : {"master.mov", "other.bin"}) write_file(dir / "b" / name, "x");
  remove_motion_staging_outputs(dir / "b");
  EXPECT_FALSE(stdfs::exists(dir / "b" / "master.mov"));
  EXPECT_TRUE(stdfs::exists(dir / "b" / "other.bin"));
  // A folder that does not exist is no error; the call only has to return without throwing.
  remove_motion_staging_outputs(dir / "missing");
}

// Holds what a job needs. The host is declared before the app because members are built in order
// of declaration and the app's constructor takes the host.
struct MotionJob : ::testing::Test {
  MotionJob() : app(host) {}
  // Registers a new job on each call, so completing or cancelling one leaves the next untouched.
  // The total of 2000000 is the figure that a completed job must reach.
  std::shared_ptr<BackgroundJob> job() {
    auto j = state.register_nle_job("motion-render", 2000000, "thorvg-lottie");
    EXPECT_TRUE(j.ok());
    return *j;
  }
  commands::testing::QuietHost host;
  commands::App app;
  JobRegistry state;
};

TEST_F(MotionJob, CompletionUnlessCancelling) {
  NleAssetProbe probe;
  probe.path = "/p/media/owned/motion.mov";
  probe.streams.has_alpha = true;
  const MotionResult result = make_motion_result(probe, "asset-1", kHash, true);
  auto done = job();
  ASSERT_TRUE(complete_motion_job(*done, "/p/media/owned/motion.mov", "vexlo-media://1/", result));
  const JobProgress p = done->snapshot();
  EXPECT_EQ(p.phase, "completed");
  // Completion moves the progress straight to the job's total, although no progress was reported
  // before it.
  EXPECT_EQ(p.completed, 2000000);
  EXPECT_FALSE(p.cancellable);
  EXPECT_EQ(p.resource_url, "vexlo-media://1/");
  const std::string text = serialize_job_progress(p);
  // The search text spans several fields, so it also fixes their order in the serialised result,
  // with the probe last.
  EXPECT_NE(text.find("\"motion\":{\"assetId\":\"asset-1\",\"renderHash\":\"" + kHash + "\",\"deterministic\":true,\"probe\":{"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"hasAlpha\":true"), std::string::npos);
  auto cancelling = job();
  // A job whose phase is already "cancelling" refuses completion and stores no motion result, so a
  // late finish cannot turn a cancelled job into a completed one.
  cancelling->with_progress([](JobProgress& q) { q.phase = "cancelling"; });
  EXPECT_FALSE(complete_motion_job(*cancelling, "/x", "u", result));
  EXPECT_FALSE(cancelling->snapshot().motion);
  auto cancelled = job();
  // The flag alone is enough: the phase is still "queued" when completion is refused, and it stays
  // that way.
  cancelled->cancel_requested = true;
  EXPECT_FALSE(complete_motion_job(*cancelled, "/x", "u", result));
  EXPECT_EQ(cancelled->snapshot().phase, "queued");
}

TEST(MotionRenderErrors, Texts) {
  // A cancellation has two forms: the job text is the bare word, the printed form carries the
  // code. For an encoder error the job text has the code as well.
  EXPECT_EQ(motion_error_job_text(motion_error(MotionErrorKind::Cancelled, "")), "cancelled");
  EXPECT_EQ(printed_motion_error(motion_error(MotionErrorKind::Cancelled, "")), "MOTION_CANCELLED: cancelled");
  EXPECT_EQ(motion_error_job_text(motion_error(MotionErrorKind::Encoder, "x")), "MOTION_ENCODER: x");
  const Error cancelled = motion_error(MotionErrorKind::Cancelled, "");
  // A cancellation becomes a timeout only with the first flag set and the second clear. With both
  // set, or neither, it stays a cancellation, and an Io error passes through unchanged whatever
  // caused it.
  EXPECT_EQ(printed_motion_error(map_deadline_cancel_to_timeout(true, false, cancelled)),
            "MOTION_TIMEOUT: motion render exceeded the job timeout");
  EXPECT_EQ(motion_error_kind(map_deadline_cancel_to_timeout(true, true, cancelled)), MotionErrorKind::Cancelled);
  EXPECT_EQ(motion_error_kind(map_deadline_cancel_to_timeout(false, false, cancelled)), MotionErrorKind::Cancelled);
  EXPECT_EQ(motion_error_kind(map_deadline_cancel_to_timeout(true, false, motion_error(MotionErrorKind::Io, "y"))),
            MotionErrorKind::Io);
}

// Counts the progress events the host is asked to send.
struct CountingHost : commands::testing::QuietHost {
  // The payload is ignored; what was written is read from the job's snapshot instead. Sending and
  // writing can thus be checked apart, since a throttled report does one without the other.
  void emit(std::string_view, const json::Value&) override { ++events; }
  int events = 0;
};

TEST(MotionRenderProgress, ThrottleAndCancellation) {
  CountingHost host;
  commands::App app(host);
  JobRegistry state;
  auto job = *state.register_nle_job("motion-render", 1000, "thorvg-lottie");
  using Clock = MotionProgressReporter::Clock;
  // Each report is given its time explicitly as an offset from t0, so the throttle is tested
  // without sleeping.
  const Clock::time_point t0 = Clock::now();
  MotionProgressReporter reporter(app, job, t0);
  reporter.report({MotionPhase::Preparing, std::nullopt, 0, 0, 10}, t0);
  EXPECT_EQ(host.events, 1);  // the first report always goes out
  reporter.report({MotionPhase::Running, std::chrono::microseconds(1999900), 25, 1, 10}, t0 + std::chrono::milliseconds(5));
  EXPECT_EQ(host.events, 2);  // a phase change too
  // The remaining time is cut to whole milliseconds, not rounded: 1999900 us gives 1999.
  EXPECT_EQ(job->snapshot().eta_ms, 1999u);
  // Rendering covers the first 95 percent of the job: 1 of 10 frames is 1000 * 0.95 / 10 = 95.
  EXPECT_DOUBLE_EQ(job->snapshot().completed, 1000 * 0.95 * 1 / 10);
  // Preparation lasts from the start time given to the reporter until the first Running report,
  // here 5 ms.
  EXPECT_EQ(reporter.preparation_time(), std::chrono::milliseconds(5));
  reporter.report({MotionPhase::Running, std::nullopt, 25, 2, 10}, t0 + std::chrono::milliseconds(55));
  EXPECT_EQ(host.events, 2);  // 50 ms later: written, not sent
  // A report without an estimate clears the earlier one, so an outdated remaining time is not left
  // on the job.
  EXPECT_FALSE(job->snapshot().eta_ms);
  reporter.report({MotionPhase::Running, std::nullopt, 25, 10, 10}, t0 + std::chrono::milliseconds(56));
  EXPECT_EQ(host.events, 3);  // the last frame is always sent
  // A frame total of 0 is counted as 1, which avoids a division by zero; 10 frames then give 950 *
  // 10 = 9500.
  reporter.report({MotionPhase::Running, std::nullopt, 25, 10, 0}, t0 + std::chrono::milliseconds(300));
  EXPECT_DOUBLE_EQ(job->snapshot().completed, 1000 * 0.95 * 10);
  reporter.report({MotionPhase::Validating, std::nullopt, 25, 10, 10}, t0 + std::chrono::milliseconds(400));
  // Validation has a fixed place at 96 percent of the total, just after the share given to
  // rendering.
  EXPECT_DOUBLE_EQ(job->snapshot().completed, 960);
  // Takes the count as it stands, so the check below does not depend on which of the last two
  // reports were sent.
  const int before = host.events;
  job->with_progress([](JobProgress& p) { p.phase = "cancelling"; });
  // Two seconds is well past the throttle, so only the cancelling phase can hold this report back.
  // Nothing is written either: 3 of 10 frames would have set 285, but 960 stays.
  reporter.report({MotionPhase::Running, std::nullopt, 25, 3, 10}, t0 + std::chrono::seconds(2));
  EXPECT_EQ(host.events, before);
  EXPECT_EQ(job->snapshot().phase, "cancelling");
  EXPECT_DOUBLE_EQ(job->snapshot().completed, 960);
}

}  // namespace
}  // namespace vexlo::nle::motion
