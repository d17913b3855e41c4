// The HTML clip engine: every frame captured in a headless browser (two side
// by side for a long clip), handed over in order to a writer thread that
// decodes it and feeds both encoders.
#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "html_engine.h"
#include "html_page_load.h"
#include "render_internal.h"
#include "render_request.h"
#include "vexlo/platform/process_info.h"
#include "vexlo/nle/motion/motion_encoder.h"
#include "vexlo/nle/motion/motion_errors.h"
#include "vexlo/nle/motion/session_folder.h"

namespace vexlo::nle::motion {
namespace {

using namespace html_page;

// Captured frames on their way to the writer thread, handed over in frame
// order whichever browser captured them. A browser's put waits while its
// frame is `window` or more ahead of the next one the writer takes, which
// bounds the queue and never holds back the frame the writer waits for.
class FrameQueue {
 public:
  explicit FrameQueue(std::uint32_t window) : window_(window) {}

  // False when the writer has failed (its error is kept) or the capture
  // was stopped.
  bool put(std::uint32_t index, std::string png) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return index < next_ + window_ || error_ || stopped_; });
    if (error_ || stopped_) return false;
    items_.emplace(index, std::move(png));
    ++captured_;
    changed_.notify_all();
    return true;
  }
  // The next frame in order; nothing when the queue is closed without it,
  // or abandoned.
  std::optional<std::pair<std::uint32_t, std::string>> take() {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return items_.contains(next_) || closed_ || stopped_; });
    if (abandoned_ || !items_.contains(next_)) return std::nullopt;
    auto node = items_.extract(next_);
    ++next_;
    changed_.notify_all();
    return std::pair{node.key(), std::move(node.mapped())};
  }
  // The browsers stop capturing (a capture failed or was cancelled).
  void stop() {
    std::lock_guard lock(mu_);
    stopped_ = true;
    changed_.notify_all();
  }
  bool stopped() {
    std::lock_guard lock(mu_);
    return stopped_;
  }
  // A writer still pushing at `deadline` gives up: an encoder that stopped
  // reading must not hold the render.
  void close(bool abandon, Clock::time_point deadline) {
    std::lock_guard lock(mu_);
    closed_ = true;
    abandoned_ = abandon;
    deadline_ = deadline;
    changed_.notify_all();
  }
  bool past_deadline() {
    std::lock_guard lock(mu_);
    return deadline_ && Clock::now() >= *deadline_;
  }
  void fail(Error error) {
    std::lock_guard lock(mu_);
    if (!error_) error_ = std::move(error);
    changed_.notify_all();
  }
  bool abandoned() {
    std::lock_guard lock(mu_);
    return abandoned_;
  }
  std::optional<Error> error() {
    std::lock_guard lock(mu_);
    return error_;
  }
  // Waits up to `wait` for another captured frame; how many there are.
  std::uint32_t wait_captured(std::uint32_t seen, std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, wait, [&] { return captured_ != seen || stopped_ || error_; });
    return captured_;
  }
  void notify() {
    std::lock_guard lock(mu_);
    changed_.notify_all();
  }

 private:
  const std::uint32_t window_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::map<std::uint32_t, std::string> items_;
  std::uint32_t next_ = 0, captured_ = 0;
  bool closed_ = false, abandoned_ = false, stopped_ = false;
  std::optional<Clock::time_point> deadline_;
  std::optional<Error> error_;
};

void write_frames(FrameQueue& queue, MotionEncoderPairSink& sink, const HtmlRenderPlan& plan,
                  const std::function<bool()>& cancelled) {
  platform::set_current_thread_name("vexlo-motion-wr");
  // A write to an encoder that has gone fails with EPIPE.
  platform::block_broken_pipe_signal();
  const auto stop = [&] { return cancelled() || queue.abandoned() || queue.past_deadline(); };
  while (auto item = queue.take()) {
    auto rgba = decode_captured_frame(item->second, item->first, plan.width, plan.height);
    if (!rgba.ok()) return queue.fail(rgba.error());
    if (auto pushed = sink.push_shared(std::move(*rgba), stop); !pushed.ok()) {
      Error failed = motion_error_of_sink(pushed.error());
      if (motion_error_kind(failed) == MotionErrorKind::Cancelled && !cancelled() && queue.past_deadline())
        failed = err(MotionErrorKind::Timeout, "the encoders did not take the frames before the job deadline");
      return queue.fail(std::move(failed));
    }
  }
}

// One browser of a clip render: it starts and loads the page on a thread of
// its own (the browser dies with the thread that started it), then, once
// told to go, captures every frame whose index is `first` plus a multiple
// of `step`. A screenshot mostly waits on the browser's compositor rather
// than on a processor, so two browsers capture nearly twice as fast.
class CaptureBrowser {
 public:
  CaptureBrowser(const HtmlRenderPlan& plan, std::filesystem::path session_folder, std::filesystem::path page,
                 std::uint32_t first, std::uint32_t step, FrameQueue& queue, const std::function<bool()>& cancelled)
      : plan_(plan), session_folder_(std::move(session_folder)), page_(std::move(page)), first_(first), step_(step),
        queue_(queue), cancelled_(cancelled) {}

  ~CaptureBrowser() { join(); }

  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // Nothing until the page is loaded or the load failed.
  std::optional<std::optional<Error>> loaded() {
    std::lock_guard lock(mu_);
    if (!load_done_) return std::nullopt;
    return load_failure_;
  }
  void go() {
    std::lock_guard lock(mu_);
    go_ = true;
    changed_.notify_all();
  }
  void join() {
    {
      std::lock_guard lock(mu_);
      quit_ = true;
      changed_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
  }

  // After the join: the capture's failure, its mode and paint timeouts.
  const std::optional<Error>& failure() const { return failure_; }
  CaptureMode capture() const { return capture_; }
  const std::string& browser_version() const { return browser_version_; }
  std::optional<std::uint32_t> paint_timeouts() const { return paint_timeouts_; }

 private:
  void run() {
    const std::string name = "vexlo-motion-c" + std::to_string(first_ % 10);
    platform::set_current_thread_name(name.c_str());
    const StopCheck stop = [this] { return cancelled_() || queue_.stopped(); };
    std::unique_ptr<HtmlRenderSession> session;
    std::optional<Error> load_failure;
    auto opened = open_session(plan_, session_folder_, first_, step_, stop);
    if (!opened.ok()) {
      load_failure = opened.error();
    } else {
      session = std::move(*opened);
      if (auto loaded = load_page(*session, plan_, page_, plan_.capture_mode, true, stop); !loaded.ok())
        load_failure = loaded.error();
    }
    {
      std::unique_lock lock(mu_);
      load_done_ = true;
      load_failure_ = load_failure;
      queue_.notify();
      changed_.wait(lock, [this] { return go_ || quit_; });
      if (load_failure || !go_) {
        lock.unlock();
        session.reset();
        return;
      }
    }
    for (std::uint32_t i = first_; i < plan_.frame_count; i += step_) {
      if (stop()) {
        failure_ = motion_error(MotionErrorKind::Cancelled, "");
        break;
      }
      auto png = session->frame(i, stop);
      if (!png.ok()) {
        failure_ = png.error();
        break;
      }
      if (!queue_.put(i, std::move(*png))) break;  // the writer failed, or another browser
    }
    if (failure_) {
      queue_.stop();
    } else if (!queue_.stopped()) {
      capture_ = session->capture();
      browser_version_ = session->browser_version();
      if (auto timeouts = session->paint_timeouts(stop); timeouts.ok()) paint_timeouts_ = *timeouts;
    }
    session.reset();  // the browser goes before the encoders finish
    queue_.notify();
  }

  const HtmlRenderPlan& plan_;
  const std::filesystem::path session_folder_, page_;
  const std::uint32_t first_, step_;
  FrameQueue& queue_;
  const std::function<bool()>& cancelled_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable changed_;
  bool load_done_ = false, go_ = false, quit_ = false;
  std::optional<Error> load_failure_;
  // Written by the thread, read after its join.
  std::optional<Error> failure_;
  CaptureMode capture_ = CaptureMode::Screenshot;
  std::string browser_version_;
  std::optional<std::uint32_t> paint_timeouts_;
};

class HtmlClipEngine final : public MotionRenderEngine {
 public:
  HtmlClipEngine(std::shared_ptr<const HtmlRenderPlan> plan, std::string ffmpeg)
      : plan_(std::move(plan)), ffmpeg_(std::move(ffmpeg)) {}

  Result<MotionRenderOutput> render(const std::filesystem::path& staging, MotionProgressReporter& progress,
                                    const std::function<bool()>& cancelled) override {
    return render_html_clip(*plan_, ffmpeg_, staging, [&](const MotionProgressUpdate& u) { progress.report(u); },
                            cancelled);
  }

  std::string backend() const override { return "webview2-html"; }

 private:
  std::shared_ptr<const HtmlRenderPlan> plan_;
  std::string ffmpeg_;
};

// The render's own deadline, asked by every wait of it from any of its
// threads alongside the caller's cancel; it remembers that it passed.
class RunDeadline {
 public:
  RunDeadline(const std::function<bool()>& cancelled, Clock::time_point at) : cancelled_(cancelled) { move_to(at); }
  void move_to(Clock::time_point at) { at_ = at.time_since_epoch().count(); }
  bool stop() {
    if (cancelled_()) return true;
    if (Clock::now().time_since_epoch().count() < at_.load()) return false;
    passed_ = true;
    return true;
  }
  bool passed() const { return passed_; }

 private:
  const std::function<bool()>& cancelled_;
  std::atomic<Clock::rep> at_{0};
  std::atomic<bool> passed_{false};
};

// Browsers capturing side by side: as the plan asks, else two for a long
// clip, never more than it has frames.
std::uint32_t capture_browser_count(const HtmlRenderPlan& plan) {
  return std::max<std::uint32_t>(
      1, std::min(plan.frame_count, plan.capture_browsers != 0           ? plan.capture_browsers
                                    : plan.frame_count >= kTwoBrowserFrames ? 2u
                                                                            : 1u));
}

using Capturers = std::vector<std::unique_ptr<CaptureBrowser>>;

// Every browser loads the page at once; the first failure in browser
// order is the render's.
std::optional<Error> first_load_failure(const Capturers& capturers, FrameQueue& queue) {
  std::optional<Error> load_failure;
  for (auto& c : capturers) {
    std::optional<std::optional<Error>> loaded;
    while (!(loaded = c->loaded())) queue.wait_captured(0, std::chrono::milliseconds(5));
    if (*loaded && !load_failure) load_failure = **loaded;
  }
  return load_failure;
}

// Progress is reported from here, the job's thread, as frames arrive.
void report_capture_progress(FrameQueue& queue, const HtmlRenderPlan& plan, const HtmlProgress& progress) {
  const auto began = Clock::now();
  std::uint32_t captured = 0;
  while (captured < plan.frame_count && !queue.stopped() && !queue.error()) {
    const std::uint32_t now_captured = queue.wait_captured(captured, std::chrono::milliseconds(50));
    if (now_captured == captured) continue;
    captured = now_captured;
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const double rate = seconds > 0 ? captured / seconds : 0;
    std::optional<std::chrono::nanoseconds> eta;
    if (rate > 0)
      eta = std::chrono::nanoseconds(static_cast<std::int64_t>((plan.frame_count - captured) / rate * 1e9));
    progress({MotionPhase::Running, eta, rate, captured, plan.frame_count});
  }
}

// A browser that failed stopped the others; their own stops are not the
// render's error.
std::optional<Error> capture_failure(const Capturers& capturers) {
  std::optional<Error> failure;
  for (auto& c : capturers)
    if (c->failure() && (!failure || motion_error_kind(*failure) == MotionErrorKind::Cancelled)) failure = c->failure();
  return failure;
}

// What the browsers tell of the capture once they are joined.
struct CaptureSummary {
  bool draw_element = true, timeouts_known = true;
  std::uint32_t timeouts = 0;
  std::string browser_version;
};

CaptureSummary summarise_capture(const Capturers& capturers) {
  CaptureSummary summary;
  summary.browser_version = capturers.front()->browser_version();
  for (auto& c : capturers) {
    summary.draw_element = summary.draw_element && c->capture() == CaptureMode::DrawElement;
    if (c->paint_timeouts()) summary.timeouts += *c->paint_timeouts();
    else summary.timeouts_known = false;
  }
  return summary;
}

// The finished files with their identities and the render's metadata.
Result<MotionRenderOutput> clip_output(const MotionEncoderPlan& encoders, const CaptureSummary& capture,
                                       const HtmlRenderPlan& plan) {
  const auto master = staged_file_identity(encoders.master);
  const auto preview = staged_file_identity(encoders.preview);
  if (!master || !preview) return err(MotionErrorKind::Io, "publish returned no identities");
  const bool deterministic = capture.draw_element && capture.timeouts_known && capture.timeouts == 0;
  MotionRenderOutput out;
  out.master = {encoders.master, *master};
  out.preview = {encoders.preview, *preview};
  out.metadata = {{"browserVersion", capture.browser_version},
                  {"captureMode", capture.draw_element ? "DrawElement" : "Screenshot"},
                  {"deterministic", deterministic},
                  {"engine", "html"},
                  {"frames", plan.frame_count},
                  {"paintTimeouts", capture.timeouts}};
  out.deterministic = deterministic;
  return out;
}

Result<MotionRenderOutput> run_html_clip(const HtmlRenderPlan& plan, const std::string& ffmpeg,
                                         const std::filesystem::path& staging, const HtmlProgress& progress,
                                         const std::function<bool()>& cancelled, RunDeadline& deadline,
                                         Clock::time_point started) {
  progress({MotionPhase::Preparing, std::nullopt, 0, 0, plan.frame_count});
  // The browsers' user data and the page's folder live in a session folder
  // of this render only, which outlives the browsers (declared first); one
  // that a killed program left is swept by a later render.
  auto root = work_root();
  VX_TRY(root);
  VX_ASSIGN_OR_RETURN(auto folder, MotionSessionFolder::open(*root / "jobs"));
  VX_ASSIGN_OR_RETURN(auto page, (folder)->create_render_folder());
  VX_TRY(write_page(plan, page));
  const std::uint32_t browsers = capture_browser_count(plan);
  // Frames stay in order between the browsers and the writer: at most two
  // per browser wait for it.
  FrameQueue queue(2 * browsers);
  Capturers capturers;
  for (std::uint32_t k = 0; k < browsers; ++k)
    capturers.push_back(std::make_unique<CaptureBrowser>(plan, (folder)->path(), page, k, browsers, queue, cancelled));
  auto stop_all = [&] {
    queue.stop();
    for (auto& c : capturers) c->join();
  };
  try {
    for (auto& c : capturers) c->start();
  } catch (const std::system_error& e) {
    stop_all();
    return err(MotionErrorKind::Io, std::string("start capture thread: ") + e.what());
  }
  if (std::optional<Error> load_failure = first_load_failure(capturers, queue)) {
    stop_all();
    return *load_failure;
  }
  if (!plan.deadline) deadline.move_to(started + std::chrono::seconds(60) + std::chrono::seconds(2) * plan.frame_count);
  const MotionEncoderPlan encoders{ffmpeg, plan.width, plan.height, plan.fps_numerator, plan.fps_denominator,
                                   staging / "master.mov", staging / "preview.webm"};
  auto sink = make_motion_encoder_pair(encoders);
  if (auto started = sink->start(); !started.ok()) {
    stop_all();
    return motion_error_of_sink(started.error());
  }
  // Frames are decoded and fed to the encoders on a writer thread while the
  // browsers capture the next ones.
  std::thread writer;
  try {
    writer = std::thread([&] { write_frames(queue, *sink, plan, cancelled); });
  } catch (const std::system_error& e) {
    stop_all();
    sink->abort();
    return err(MotionErrorKind::Io, std::string("start frame writer: ") + e.what());
  }
  for (auto& c : capturers) c->go();
  report_capture_progress(queue, plan, progress);
  if (queue.error()) queue.stop();  // the writer failed: the browsers need not go on
  for (auto& c : capturers) c->join();
  std::optional<Error> failure = capture_failure(capturers);
  queue.close(failure.has_value(), Clock::now() + encoders.finish_limit);
  writer.join();
  if (auto written = queue.error(); written && (!failure || motion_error_kind(*failure) == MotionErrorKind::Cancelled))
    failure = written;
  if (failure) {
    sink->abort();
    return *failure;
  }
  const CaptureSummary capture = summarise_capture(capturers);
  capturers.clear();
  progress({MotionPhase::Validating, std::nullopt, 0, plan.frame_count, plan.frame_count});
  if (auto finished = sink->finish(cancelled); !finished.ok()) return motion_error_of_sink(finished.error());
  return clip_output(encoders, capture, plan);
}

}  // namespace

// The browser's PNG as straight RGBA of the render size, decoded straight
// into the buffer that both encoders share.
Result<MotionFrame> decode_captured_frame(const std::string& png, std::uint32_t index, std::uint32_t width,
                                          std::uint32_t height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
    return err(MotionErrorKind::Capture, "frame " + std::to_string(index) + ": " + image.message);
  if (image.width != width || image.height != height) {
    png_image_free(&image);
    return err(MotionErrorKind::Capture, "frame " + std::to_string(index) + ": captured " + std::to_string(image.width) +
                                             "x" + std::to_string(image.height) + ", expected " +
                                             std::to_string(width) + "x" + std::to_string(height));
  }
  image.format = PNG_FORMAT_RGBA;
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(width) * height * 4);
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr))
    return err(MotionErrorKind::Capture, "frame " + std::to_string(index) + ": " + image.message);
  return MotionFrame(std::move(rgba));
}

Result<MotionRenderOutput> render_html_clip(const HtmlRenderPlan& plan, const std::string& ffmpeg,
                                            const std::filesystem::path& staging, const HtmlProgress& progress,
                                            const std::function<bool()>& cancelled) {
  const auto started = Clock::now();
  RunDeadline deadline(cancelled, started + plan.deadline.value_or(std::chrono::seconds(120)));
  const std::function<bool()> stop = [&deadline] { return deadline.stop(); };
  auto out = run_html_clip(plan, ffmpeg, staging, progress, stop, deadline, started);
  if (out.ok()) return out;
  return map_deadline_cancel_to_timeout(deadline.passed(), cancelled(), out.error());
}

std::shared_ptr<MotionRenderEngine> make_html_clip_engine(std::shared_ptr<const HtmlRenderPlan> plan,
                                                          const std::string& ffmpeg) {
  return std::make_shared<HtmlClipEngine>(std::move(plan), ffmpeg);
}

}  // namespace vexlo::nle::motion
