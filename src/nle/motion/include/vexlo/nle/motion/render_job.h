#pragma once
// A motion render as an editor job: the request the page sends, the start
// that checks it against the template and the window's package, and the
// job's own thread that renders (or reuses an earlier master), publishes
// the master, its preview and the asset's proxy into the package and
// completes the job.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "vexlo/commands/app.h"
#include "vexlo/core/file_identity.h"
#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/jobs/job_record.h"
#include "vexlo/nle/motion/frame_preview.h"
#include "vexlo/nle/motion/lottie_plan.h"
#include "vexlo/nle/motion/render_error.h"
#include "vexlo/nle/motion/render_progress.h"

namespace vexlo::jobs {
struct JobStates;
}  // namespace vexlo::jobs

namespace vexlo::media {
struct MediaStates;
}
namespace vexlo::nle::motion {
struct MotionStates;
}

namespace vexlo::nle::motion {

using vexlo::jobs::JobProgress;

struct NleMotionRenderRequest {
  std::string project_path;
  std::string asset_id;
  std::string template_id;
  json::Value params;
  std::uint32_t width = 0, height = 0;
  NleMotionFps fps;
  std::uint64_t duration_us = 0;
  std::optional<std::uint64_t> base_asset_revision;
};

Status read_json(const json::Node& node, NleMotionRenderRequest& out);

// A file an engine wrote in the staging folder, with the identity it saw.
struct MotionStagedFile {
  std::filesystem::path path;
  fs::FileIdentity identity;
};

struct MotionRenderOutput {
  MotionStagedFile master;   // "master.mov": ProRes 4444 with alpha
  MotionStagedFile preview;  // "preview.webm": VP9 with alpha
  json::Value metadata;      // the render's record, kept beside the preview
  bool deterministic = false;
};


// What renders one job's frames into its staging folder; stops with a
// MOTION_CANCELLED error when `cancelled` says so.
class MotionRenderEngine {
 public:
  virtual ~MotionRenderEngine() = default;
  virtual Result<MotionRenderOutput> render(const std::filesystem::path& staging_folder,
                                            MotionProgressReporter& progress,
                                            const std::function<bool()>& cancelled) = 0;
  // "thorvg-lottie" or "webview2-html": the job's backend label.
  virtual std::string backend() const = 0;
};

// Engines standing in for the program's own (the Lottie clip renderer over
// FFmpeg), a managed state that tests set.
struct MotionRenderEngines {
  std::function<std::shared_ptr<MotionRenderEngine>(std::shared_ptr<const LottieRenderPlan> plan,
                                                    const std::string& ffmpeg)>
      lottie;
};

// The program's Lottie clip renderer: the plan's frames drawn on the CPU and
// encoded by one FFmpeg run into the master and the preview.
std::shared_ptr<MotionRenderEngine> make_lottie_clip_engine(std::shared_ptr<const LottieRenderPlan> plan,
                                                            const std::string& ffmpeg);

struct MotionRenderJobRequest {
  std::filesystem::path package_root;
  std::string asset_id;
  std::string render_hash;
  std::filesystem::path master_path;
  std::filesystem::path staging_folder;
  std::shared_ptr<MotionRenderEngine> engine;
};

// The command's body: checks, names the output, reuses a finished master
// of the same render hash or registers the job and starts its thread; the
// job's first progress record. `window` is the calling editor window.
Result<JobProgress> start_motion_render(commands::App& app, media::MediaStates& media_states, vexlo::jobs::JobStates& job_states, MotionStates& motion_states, const std::string& window,
                                           const NleMotionRenderRequest& request);

}  // namespace vexlo::nle::motion
