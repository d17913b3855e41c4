#include "vexlo/nle/motion/motion_encoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "vexlo/core/text.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle::motion {
namespace {

constexpr std::size_t kKeptErrorBytes = 16 * 1024;

Error encoder_error(const std::string& text) { return make_error("MOTION_ENCODER", "MOTION_ENCODER: " + text); }

class EncoderSink final : public lottie::LottieFrameSink {
 public:
  explicit EncoderSink(MotionEncoderPlan plan) : plan_(std::move(plan)) {}
  ~EncoderSink() override { abort(); }

  Status start() override {
    platform::ChildOptions options;
    options.program = plan_.ffmpeg;
    options.arguments = motion_encoder_arguments(plan_);
    options.capture_stdin = true;
    options.capture_stderr = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.ok()) return encoder_error("start ffmpeg: " + child.error().message);
    child_ = std::move(*child);
    input_ = child_.take_stdin();
    // Writes never block: a stalled FFmpeg is waited for in slices that
    // look at the cancel check.
    const int flags = ::fcntl(input_.get(), F_GETFL);
    if (flags >= 0) ::fcntl(input_.get(), F_SETFL, flags | O_NONBLOCK);
    // A frame written to an encoder that has gone fails with EPIPE instead
    // of a signal that would end the program; this thread is the writer.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, nullptr);
    errors_thread_ = std::thread([this, fd = child_.take_stderr()]() mutable { drain(std::move(fd)); });
    return ok_status();
  }

  Status push(std::span<const std::uint8_t> rgba, const std::function<bool()>& cancelled) override {
    std::size_t at = 0;
    while (at < rgba.size()) {
      if (cancelled()) return make_error("MOTION_CANCELLED", "cancelled");
      const ssize_t n = ::write(input_.get(), rgba.data() + at, rgba.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {
        pollfd p{input_.get(), POLLOUT, 0};
        (void)::poll(&p, 1, 5);
        continue;
      }
      if (n <= 0) return ended_early();
      at += static_cast<std::size_t>(n);
    }
    return ok_status();
  }

  Status finish(const std::function<bool()>& cancelled) override {
    input_.reset();  // end of input: FFmpeg writes the trailers
    const auto deadline = std::chrono::steady_clock::now() + plan_.finish_limit;
    for (;;) {
      auto ended = child_.main_exit();
      if (!ended.ok()) return encoder_error("wait for ffmpeg: " + ended.error().message);
      if (*ended) {
        join_errors();
        if (!(*ended)->by_signal && (*ended)->exit_code == 0) {
          child_ = platform::ChildProcess();
          finished_ = true;
          return ok_status();
        }
        const Error failed = encoder_error("ffmpeg exited with " + describe(**ended) + tail());
        abort();
        return failed;
      }
      if (cancelled()) {
        abort();
        return make_error("MOTION_CANCELLED", "cancelled");
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        abort();  // kills FFmpeg's group
        return make_error("MOTION_TIMEOUT", "MOTION_TIMEOUT: ffmpeg did not finish before the job deadline");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Ends FFmpeg and removes what it wrote.
  void abort() override {
    if (finished_) return;
    input_.reset();
    if (child_.valid()) (void)child_.kill_group();
    child_ = platform::ChildProcess();
    join_errors();
    std::error_code ec;
    std::filesystem::remove(plan_.master, ec);
    std::filesystem::remove(plan_.preview, ec);
  }

 private:
  static std::string describe(const platform::ChildTermination& end) {
    return end.by_signal ? "signal " + std::to_string(end.signal) : "exit status " + std::to_string(end.exit_code);
  }

  Status ended_early() {
    // The blocked SIGPIPE of the failed write is taken off this thread.
    sigset_t pipe_set;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    const timespec now{0, 0};
    (void)sigtimedwait(&pipe_set, nullptr, &now);
    auto ended = child_.main_exit();
    if (ended.ok() && *ended) join_errors();
    return encoder_error("ffmpeg stopped reading frames" + tail());
  }

  // The last bytes of FFmpeg's standard error, marked where older ones
  // were dropped.
  void drain(fs::UniqueFd fd) {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::lock_guard lock(errors_mu_);
      errors_.append(buffer, static_cast<std::size_t>(n));
      if (errors_.size() > kKeptErrorBytes) {
        errors_.erase(0, errors_.size() - kKeptErrorBytes);
        cut_ = true;
      }
    }
  }

  void join_errors() {
    if (errors_thread_.joinable()) errors_thread_.join();
  }

  std::string tail() {
    std::lock_guard lock(errors_mu_);
    const std::string text(trim_unicode_whitespace(errors_));
    if (text.empty()) return "";
    return std::string(": ") + (cut_ ? "[…] " : "") + text;
  }

  MotionEncoderPlan plan_;
  platform::ChildProcess child_;
  fs::UniqueFd input_;
  std::thread errors_thread_;
  std::mutex errors_mu_;
  std::string errors_;
  bool cut_ = false;
  bool finished_ = false;  // the files are whole and now the job's
};

}  // namespace

std::vector<std::string> motion_encoder_arguments(const MotionEncoderPlan& plan) {
  const std::string size = std::to_string(plan.width) + "x" + std::to_string(plan.height);
  const std::string rate = std::to_string(plan.fps_numerator) + "/" + std::to_string(plan.fps_denominator);
  const std::vector<std::string> tags = {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                         "-color_range", "tv"};
  std::vector<std::string> args = {"-hide_banner", "-v", "error", "-nostdin", "-y", "-f", "rawvideo", "-pix_fmt",
                                   "rgba", "-s", size, "-framerate", rate, "-i", "pipe:0"};
  const std::string scale = "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int";
  for (const std::string& a : {std::string("-map"), std::string("0:v"), std::string("-vf"), scale, std::string("-c:v"),
                               std::string("prores_ks"), std::string("-profile:v"), std::string("4444"),
                               std::string("-pix_fmt"), std::string("yuva444p10le"), std::string("-alpha_bits"),
                               std::string("16")})
    args.push_back(a);
  args.insert(args.end(), tags.begin(), tags.end());
  args.push_back(plan.master.string());
  for (const std::string& a : {std::string("-map"), std::string("0:v"), std::string("-vf"), scale, std::string("-c:v"),
                               std::string("libvpx-vp9"), std::string("-pix_fmt"), std::string("yuva420p"),
                               std::string("-b:v"), std::string("0"), std::string("-crf"), std::string("30"),
                               std::string("-deadline"), std::string("good"), std::string("-cpu-used"),
                               std::string("4"), std::string("-auto-alt-ref"), std::string("0")})
    args.push_back(a);
  args.insert(args.end(), tags.begin(), tags.end());
  args.push_back(plan.preview.string());
  return args;
}

std::unique_ptr<lottie::LottieFrameSink> make_motion_encoder_sink(const MotionEncoderPlan& plan) {
  return std::make_unique<EncoderSink>(plan);
}

}  // namespace vexlo::nle::motion
