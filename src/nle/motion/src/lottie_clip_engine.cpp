// The Lottie clip renderer: every frame of the plan drawn on the CPU and
// handed to the encoders as it is drawn.
#include <sys/stat.h>

#include "render_internal.h"
#include "vexlo/lottie/engine.h"
#include "vexlo/nle/motion/lottie_frames.h"
#include "vexlo/nle/motion/motion_encoder.h"

namespace vexlo::nle::motion {
namespace {

// Renders one plan into a master and a preview file inside the staging folder. The plan is shared
// and const, so the engine keeps it alive without being able to change it.
class LottieClipEngine final : public MotionRenderEngine {
 public:
  LottieClipEngine(std::shared_ptr<const LottieRenderPlan> plan, std::string ffmpeg)
      : plan_(std::move(plan)), ffmpeg_(std::move(ffmpeg)) {}

  Result<MotionRenderOutput> render(const std::filesystem::path& staging, MotionProgressReporter& progress,
                                    const std::function<bool()>& cancelled) override {
    const LottieRenderPlan& plan = *plan_;
    const MotionEncoderPlan encoders{ffmpeg_, plan.width, plan.height, plan.fps_numerator, plan.fps_denominator,
                                     staging / "master.mov", staging / "preview.webm"};
    auto sink = make_motion_encoder_sink(encoders);
    // The request borrows the document and the timing from the plan by pointer and reference. Both
    // stay valid because plan_ holds the plan until render has returned.
    const lottie::ClipRequest request{&plan.document, plan.anchor_x, plan.anchor_y, plan.width, plan.height,
                                      plan.frame_count,
                                      [&plan](std::uint32_t i) { return lottie_frame_for_output_frame(plan.timing, i); }};
    // Clips take their turn on the clip worker; this job's thread waits for
    // its own, so the reporter is never used from two threads at once.
    Status drawn = run_lottie_clip_task([&] {
      // This runs on the clip worker's thread and uses locals of render by reference. That works
      // because run_lottie_clip_task returns only once the draw has ended or can no longer run.
      return lottie::draw_lottie_clip(request, *sink, cancelled, [&](const lottie::ClipProgress& p) {
        // Phase 0 is reported as Preparing, 1 as Running and every other number as Validating.
        const MotionPhase phase = p.phase == 0 ? MotionPhase::Preparing
                                  : p.phase == 1 ? MotionPhase::Running
                                                 : MotionPhase::Validating;
        progress.report({phase, p.remaining, p.rate, p.frames_done, p.frames_total});
      });
    });
    if (!drawn.ok()) return motion_error_of_sink(drawn.error());
    // The identities are taken only after a successful draw, and both files must be there: one
    // without the other fails the render.
    const auto master = staged_file_identity(encoders.master);
    const auto preview = staged_file_identity(encoders.preview);
    if (!master || !preview) return motion_error(MotionErrorKind::Io, "publish returned no identities");
    MotionRenderOutput out;
    out.master = {encoders.master, *master};
    out.preview = {encoders.preview, *preview};
    out.metadata = {{"deterministic", true},
                    {"engine", "lottie"},
                    {"frames", plan.frame_count},
                    {"thorvg", lottie::lottie_engine_version()}};
    out.deterministic = true;
    return out;
  }

  std::string backend() const override { return "thorvg-lottie"; }

 private:
  std::shared_ptr<const LottieRenderPlan> plan_;
  std::string ffmpeg_;
};

}  // namespace

// Device and inode name the file itself rather than its path. lstat does not follow links, so a
// symbolic link gives none, just as a missing file or a folder does.
std::optional<fs::FileIdentity> staged_file_identity(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return fs::FileIdentity{st.st_dev, st.st_ino};
}

std::shared_ptr<MotionRenderEngine> make_lottie_clip_engine(std::shared_ptr<const LottieRenderPlan> plan,
                                                            const std::string& ffmpeg) {
  return std::make_shared<LottieClipEngine>(std::move(plan), ffmpeg);
}

}  // namespace vexlo::nle::motion
