// How a speech job's stages reach its progress record.
#include <gtest/gtest.h>

#include "../nle_jobs/recording_host.h"
#include "vexlo/nle/speech/progress.h"

namespace {

using namespace vexlo::nle;
using vexlo::nle::speech::Backend;
using vexlo::nle::speech::SpeechProgressClosure;
using vexlo::nle::speech::SpeechProgressDetail;
using vexlo::nle::speech::is_speech_cancel_requested;
using vexlo::nle::speech::prepare_speech_audio_error;
using vexlo::nle::speech::publish_speech_job_progress;
using vexlo::jobs::BackgroundJob;
using vexlo::jobs::JobProgress;
using namespace vexlo::nle::speech;

// `host` is declared before `app` because members are built in declaration order and `app` takes
// the host in its constructor.
struct SpeechProgressTest : ::testing::Test {
  SpeechProgressTest() : app(host) {
    JobProgress p;
    p.job_id = "captions-1-1";
    p.kind = "captions";
    p.total = 100000000;
    job = std::make_shared<BackgroundJob>(p, 0);
  }
  vexlo::nle::testing::RecordingHost host;
  vexlo::commands::App app;
  std::shared_ptr<BackgroundJob> job;
};

TEST_F(SpeechProgressTest, StagesMapOntoPhaseAndCompleted) {
  const SpeechProgressClosure closure{&app, job.get(), 20000000, 40000000};
  SpeechProgressDetail d{"transcribing", Backend::Cpu, "CPU", 1, 2, 0, std::nullopt};
  publish_speech_job_progress(closure, d, 50);
  auto p = job->snapshot();
  EXPECT_EQ(p.phase, "transcribing");
  // The expected value is 38000000, below the record's total of 100000000.
  EXPECT_DOUBLE_EQ(p.completed, 0.95 * 40000000);
  // Comparing the dumped string pins the key order as well as the values: "stage" comes before
  // "backend", so the record must not sort its keys. An absent fallback reason is written as null,
  // not left out.
  EXPECT_EQ(p.speech->dump(),
            R"({"stage":"transcribing","backend":"cpu","device":"CPU","windowIndex":1,"windowCount":2,"attempt":0,"fallbackReason":null})");

  d = SpeechProgressDetail{"loading-model", std::nullopt, std::nullopt, 1, 2, 0, std::nullopt};
  publish_speech_job_progress(closure, d, 100);
  p = job->snapshot();
  EXPECT_EQ(p.phase, "preparing");
  // Loading stays at 19000000 even when reported at 100, and the record moves back from 38000000:
  // a publish replaces the earlier figure, whichever is higher.
  EXPECT_DOUBLE_EQ(p.completed, 0.95 * 20000000);

  d.stage = "fallback";
  d.fallback_reason = "gpu-out-of-memory";
  publish_speech_job_progress(closure, d, 0);
  p = job->snapshot();
  EXPECT_EQ(p.fallback_reason, "gpu-out-of-memory");
  EXPECT_EQ((*p.speech)["fallbackReason"], "gpu-out-of-memory");
  // The reason lives both in the record's own field and in its speech object. Publishing without
  // one must clear both, or an old reason would linger.
  d.fallback_reason.reset();
  publish_speech_job_progress(closure, d, 0);
  p = job->snapshot();
  EXPECT_FALSE(p.fallback_reason);
  EXPECT_TRUE((*p.speech)["fallbackReason"].is_null());
  EXPECT_FALSE(host.events().empty());
}

TEST_F(SpeechProgressTest, CancellingPhaseCountsAsCancelRequested) {
  EXPECT_FALSE(is_speech_cancel_requested(*job));
  // Only the phase changes here; the atomic flag stays false. A caller that read the flag alone
  // would miss this cancel.
  job->with_progress([](JobProgress& p) { p.phase = "cancelling"; });
  EXPECT_TRUE(is_speech_cancel_requested(*job));
  EXPECT_FALSE(job->cancel_requested.load());
  EXPECT_EQ(prepare_speech_audio_error("No such file"), "Prepare speech audio: No such file");
}

}  // namespace
