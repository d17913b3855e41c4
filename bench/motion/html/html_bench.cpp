// Frames per second of an HTML template render at 1920x1080, 300 frames:
// "auto" and "screenshot" are the whole clip render (browser start, page
// load, capture, PNG decode, ProRes 4444 and VP9 encoders) in each capture
// path; "loop" is the same browser doing nothing but seek and screenshot
// for every frame, its start and page load left out; "encoders" takes the
// loop's pictures with no browser at all, decoding each into the buffer both
// encoders share and feeding the pair as a render does: the most a render
// can reach, with the processor seconds both encoders took (user and
// system of the FFmpeg children). One run, side by side.
// Arguments: [template id] [frames] [modes: any of "a", "s", "l", "e"; "e"
// needs "l"] [FFmpeg program, /usr/bin/ffmpeg unless named].
#include <png.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <vector>

#include "html_engine.h"
#include "vexlo/nle/motion/catalogue.h"
#include "vexlo/nle/motion/motion_encoder.h"

using namespace vexlo::nle::motion;
using Clock = std::chrono::steady_clock;

// User and system time of the children waited for so far.
static double children_processor_seconds() {
  rusage r{};
  ::getrusage(RUSAGE_CHILDREN, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
  const std::string id = argc > 1 ? argv[1] : "quote-card";
  const std::uint32_t frames = argc > 2 ? static_cast<std::uint32_t>(std::stoul(argv[2])) : 300;
  const std::string modes = argc > 3 ? argv[3] : "asle";
  const std::string ffmpeg = argc > 4 ? argv[4] : "/usr/bin/ffmpeg";
  const auto templates = resolve_bundled_motion_templates_dir();
  if (!templates) {
    std::fprintf(stderr, "no motion templates beside the program\n");
    return 1;
  }
  ValidatedMotionRequest request;
  request.params_json = "{}";
  request.width = 1920;
  request.height = 1080;
  request.fps_numerator = 30;
  request.fps_denominator = 1;
  request.frame_count = frames;
  auto plan = prepare_html_render(*templates, *templates / id, request);
  if (!plan.ok()) {
    std::fprintf(stderr, "%s\n", plan.error().message.c_str());
    return 1;
  }
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("motion-html-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const auto never = [] { return false; };
  for (CaptureMode mode : {CaptureMode::Auto, CaptureMode::Screenshot}) {
    if (modes.find(mode == CaptureMode::Auto ? 'a' : 's') == std::string::npos) continue;
    plan->capture_mode = mode;
    const auto start = Clock::now();
    std::optional<Clock::time_point> first_frame;
    auto out = render_html_clip(*plan, ffmpeg, scratch,
                                [&](const MotionProgressUpdate& u) {
                                  if (!first_frame && u.done > 0) first_frame = Clock::now();
                                }, never);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!out.ok()) {
      std::fprintf(stderr, "render failed: %s\n", printed_motion_error(out.error()).c_str());
      return 1;
    }
    const double to_first = first_frame ? std::chrono::duration<double>(*first_frame - start).count() : 0;
    std::printf("%-10s %6.2f fps  (%.2f s for %u frames, capture %s, first frame after %.2f s)\n",
                mode == CaptureMode::Auto ? "auto" : "screenshot", frames / seconds, seconds, frames,
                out->metadata.at("capture").get<std::string>().c_str(), to_first);
  }
  if (modes.find('l') == std::string::npos) {
    std::filesystem::remove_all(scratch);
    return 0;
  }
  HtmlSessionOptions options;
  options.profile_folder = scratch / "profile";
  options.width = 1920;
  options.height = 1080;
  auto session = HtmlRenderSession::start(options, never);
  if (!session.ok()) return 1;
  std::filesystem::create_directories(scratch / "page");
  if (!write_render_folder(plan->assets, scratch / "page").ok()) return 1;
  const std::string script = build_injected_script(plan->assets.params_json, 1920, 1080, 30, 1, frames);
  if (!(*session)->load(scratch / "page", script, CaptureMode::Screenshot, never).ok()) return 1;
  std::vector<std::string> pictures;
  pictures.reserve(frames);
  const auto start = Clock::now();
  for (std::uint32_t i = 0; i < frames; ++i) {
    auto png = (*session)->frame(i, never);
    if (!png.ok()) return 1;
    pictures.push_back(std::move(*png));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%-10s %6.2f fps  (%.2f s for %u frames)\n", "loop", frames / seconds, seconds, frames);
  session->reset();
  if (modes.find('e') != std::string::npos) {
    const MotionEncoderPlan plan_of_encoders{ffmpeg, 1920, 1080, 30, 1, scratch / "master.mov",
                                             scratch / "preview.webm"};
    const auto began = Clock::now();
    const double processor_before = children_processor_seconds();
    auto sink = make_motion_encoder_pair(plan_of_encoders);
    if (!sink->start().ok()) return 1;
    for (const std::string& png : pictures) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return 1;
      image.format = PNG_FORMAT_RGBA;
      auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t{1920} * 1080 * 4);
      if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return 1;
      if (!sink->push_shared(std::move(rgba), never).ok()) return 1;
    }
    if (auto finished = sink->finish(never); !finished.ok()) {
      std::fprintf(stderr, "encoders failed: %s\n", finished.error().message.c_str());
      return 1;
    }
    const double encoded = std::chrono::duration<double>(Clock::now() - began).count();
    std::printf("%-10s %6.2f fps  (%.2f s for %u frames: decode and both encoders, no browser; the encoders "
                "took %.2f processor-s)\n",
                "encoders", frames / encoded, encoded, frames, children_processor_seconds() - processor_before);
  }
  std::filesystem::remove_all(scratch);
  return 0;
}
