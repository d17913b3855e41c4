#pragma once
// HTML templates rendered in a headless browser: the plan of one render,
// its clip engine and its preview frames.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "html_render.h"
#include "vexlo/nle/motion/motion_encoder.h"
#include "vexlo/nle/motion/render_job.h"

namespace vexlo::nle::motion {

struct HtmlRenderPlan {
  MotionRenderAssets assets;
  std::string render_hash;
  std::uint32_t width = 0, height = 0, fps_numerator = 0, fps_denominator = 0, frame_count = 0;
  CaptureMode capture_mode = CaptureMode::Auto;
  std::chrono::milliseconds op_timeout{10000};  // each page operation
  // A preview frame's wait for the renderer from its hand-over; past it the
  // request fails "MOTION_TIMEOUT: the frame was not rendered in time".
  std::chrono::milliseconds frame_wait{120000};
  // The whole clip render from its start; none: 120 s until the pages are
  // loaded, then 60 s and 2 s a frame. Past it the render stops and fails
  // "motion render exceeded the job timeout".
  std::optional<std::chrono::milliseconds> deadline;
  std::string browser_program;  // empty: the system's (VEXLO_MOTION_BROWSER names another)
  // Browsers capturing a clip's frames side by side; 0: two for a clip of
  // kTwoBrowserFrames or more, whose time repays the second start, else one.
  std::uint32_t capture_browsers = 0;
};

inline constexpr std::uint32_t kTwoBrowserFrames = 48;

// The template's files with the shared runtime and fonts, the request's
// images, and the render hash. Errors are printed motion errors.
Result<HtmlRenderPlan> prepare_html_render(const std::filesystem::path& templates_folder,
                                           const std::filesystem::path& template_folder,
                                           const ValidatedMotionRequest& validated);

using HtmlProgress = std::function<void(const MotionProgressUpdate&)>;

// Every frame captured in a browser of its own and fed to the encoders,
// which write "master.mov" and "preview.webm" in `staging`.
Result<MotionRenderOutput> render_html_clip(const HtmlRenderPlan& plan, const std::string& ffmpeg,
                                            const std::filesystem::path& staging, const HtmlProgress& progress,
                                            const std::function<bool()>& cancelled);

std::shared_ptr<MotionRenderEngine> make_html_clip_engine(std::shared_ptr<const HtmlRenderPlan> plan,
                                                          const std::string& ffmpeg);

struct HtmlFrame {
  std::string png;
  bool deterministic = false;
  bool reused = false;  // the page already loaded for this render served it
  int browser_pid = -1;
  std::filesystem::path work_folder;  // the preview browser's profile and page folders
};

// A captured PNG as straight RGBA of the render size; a frame that cannot
// be decoded or has another size is the capture failure "frame <index>: …"
// ("frame 3: captured 640x360, expected 1280x720").
Result<MotionFrame> decode_captured_frame(const std::string& png, std::uint32_t index, std::uint32_t width,
                                          std::uint32_t height);

// One frame from the warm preview browser (a thread of its own keeps it
// between requests; a new size starts another, new content loads anew).
Result<HtmlFrame> render_html_frame(const HtmlRenderPlan& plan, std::uint32_t index);

}  // namespace vexlo::nle::motion
