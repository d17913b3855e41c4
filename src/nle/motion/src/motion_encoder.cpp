/*
 * Feeds raw RGBA frames to two FFmpeg processes, one making a ProRes 4444 master and one a VP9
 * preview, both with alpha, and publishes the two results together. Each encoder has a short queue
 * that push fills and a writer thread empties into FFmpeg's input, while a second thread keeps the
 * end of its error output. The pair sink hands the same frame to both encoders and publishes once
 * both partial files are whole. The order is start, push for each frame, then finish. An encoder
 * destroyed before it has finished ends its FFmpeg and removes its partial file.
 */
#include "vexlo/nle/motion/motion_encoder.h"

#include "render_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "vexlo/core/io_error.h"
#include "vexlo/core/text.h"
#include "vexlo/nle/motion/motion_publication.h"
#include "vexlo/platform/process.h"
#include "vexlo/platform/process_info.h"

namespace vexlo::nle::motion {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the memory held when FFmpeg is slower than the renderer. A 1920x1080 RGBA frame is
// 8294400 bytes, so a full queue holds about 25 MB, plus the frame being written. Both encoders of
// a pair share the same frame data.
constexpr std::size_t kQueuedFrames = 3;
constexpr std::size_t kKeptErrorBytes = 4096;

Error encoder_error(std::string message) { return motion_error(MotionErrorKind::Encoder, std::move(message)); }
Error cancelled_error() { return motion_error(MotionErrorKind::Cancelled, ""); }

// Shared by all encoders of the process, so two renders to the same output still get different
// partial names.
std::atomic<std::uint32_t> g_partial_sequence{0};

// The bytes as UTF-8, each byte of an invalid sequence replaced by U+FFFD
// (the kept tail may also begin inside a character).
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the length of the sequence: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3
    // and 11110xxx is 4. Zero marks a byte that can't begin a character.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
    // The length test keeps a character cut off at the end from counting as whole. A tail that
    // starts with the last two bytes of a three-byte character gives two replacement characters,
    // and then decoding is back in step.
    if (length > 0 && i + length <= bytes.size() && is_valid_utf8(bytes.substr(i, length))) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

std::string describe_exit(const platform::ChildTermination& end) {
  if (end.by_signal) return "signal " + std::to_string(end.signal);
  return "exit code: " + std::to_string(end.exit_code);
}

// One FFmpeg process with its two threads. Call start once, before push or finish. Both threads
// hold a pointer to this object, so it must stay in place and may not go away before they are
// joined.
class FfmpegEncoder final : public MotionEncoder {
 public:
  FfmpegEncoder(MotionEncodeProfile profile, std::filesystem::path partial)
      : profile_(profile), label_(motion_profile_label(profile)), partial_(std::move(partial)) {}

  // Each failed return from finish leaves finished_ false, so the clean-up happens here and the
  // error paths need none of their own.
  ~FfmpegEncoder() override {
    if (!finished_) abort();
  }

  Result<void> start(const std::string& ffmpeg, std::vector<std::string> arguments) {
    // The partial is created here, exclusively, and held from then on: what
    // is published later must be this very file, written by FFmpeg by name.
    auto staged = media::create_staged_output(partial_.string());
    if (!staged.ok())
      return motion_error(MotionErrorKind::Io, "stage output " + partial_.string() + ": " + staged.error().code);
    staged_ = std::move(*staged);
    platform::ChildOptions options;
    options.program = ffmpeg;
    options.arguments = std::move(arguments);
    // Frames go in through stdin and messages come out through stderr, hence both captures.
    options.capture_stdin = true;
    options.capture_stderr = true;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.ok()) return encoder_error("spawn " + ffmpeg + " (" + label_ + "): " + child.error().message);
    child_ = std::move(*child);
    fs::UniqueFd input = child_.take_stdin();
    fs::UniqueFd errors = child_.take_stderr();
    if (!input.valid() || !errors.valid()) {
      (void)child_.kill_group();
      child_ = platform::ChildProcess();
      finished_ = true;  // nothing was written
      return encoder_error("ffmpeg pipes unavailable");
    }
    // FFmpeg's error output has to be drained while it runs; a full pipe would block it, and it
    // would then stop reading frames.
    errors_thread_ = std::thread([this, fd = std::move(errors)]() mutable { read_errors(std::move(fd)); });
    writer_ = std::thread([this, fd = std::move(input)]() mutable { write_frames(std::move(fd)); });
    return {};
  }

  // Waits for room by polling, because cancel is a plain callback that can't wake a condition
  // variable. The frame is moved only once there is room, so it is still intact on each new round.
  // Cancel is asked only when the queue is full.
  Result<void> push(MotionFrame frame, const MotionCancel& cancel) override {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (closed_) return encoder_error("encoder already closed");
        // Takes errors_mu_ inside stderr_text while mu_ is held. No code here takes them the other
        // way round, and it must stay so to avoid a deadlock.
        if (writer_done_) return encoder_error(label_ + " stopped accepting frames: " + stderr_text());
        if (queue_.size() < kQueuedFrames) {
          queue_.push_back(std::move(frame));
          changed_.notify_all();
          return {};
        }
      }
      if (cancel && cancel()) return cancelled_error();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  Result<std::filesystem::path> finish(Clock::time_point deadline,
                                       const MotionCancel& cancel) override {
    {
      std::lock_guard lock(mu_);
      // Closing does not drop frames: the writer goes on until the queue is empty and then ends
      // the input.
      closed_ = true;
      changed_.notify_all();
    }
    // The writer is waited for under the deadline too: an FFmpeg that stops
    // reading would otherwise hold it in a write for ever. Ending FFmpeg's
    // group breaks the pipe and so ends the write.
    for (;;) {
      std::unique_lock lock(mu_);
      // The wait is cut into slices of 10 ms so that cancel and the deadline are looked at in
      // between. The lock is released before cancel is called, so the callback can't hold up the
      // writer.
      if (changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return writer_done_; })) break;
      lock.unlock();
      if (cancel && cancel()) return stop_with(cancelled_error());
      if (Clock::now() >= deadline) return stop_with(timeout_error());
    }
    if (writer_.joinable()) writer_.join();
    std::optional<platform::ChildTermination> ended;
    for (;;) {
      // Worth polling only after the writer is done: FFmpeg ends by itself once its input is
      // closed, and the writer closes it.
      auto exit = child_.main_exit();
      if (!exit.ok()) return encoder_error(label_ + " wait: " + exit.error().message);
      if (*exit) {
        ended = **exit;
        break;
      }
      if (cancel && cancel()) return stop_with(cancelled_error());
      if (Clock::now() >= deadline) return stop_with(timeout_error());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The reader ends when the error pipe does, so after this join the messages below include the
    // last lines FFmpeg wrote.
    if (errors_thread_.joinable()) errors_thread_.join();
    std::optional<std::string> writer_failure;
    {
      std::lock_guard lock(mu_);
      writer_failure = writer_failure_;
    }
    // A failed write is reported ahead of the exit status, with FFmpeg's own words behind it,
    // since those often give the cause of the broken pipe.
    if (writer_failure) return encoder_error(label_ + " input pipe: " + *writer_failure + "; " + stderr_text());
    if (ended->by_signal || ended->exit_code != 0)
      return encoder_error(label_ + " exited with " + describe_exit(*ended) + ": " + stderr_text());
    struct stat st {};
    // start has already created the file, so its existence proves nothing; the size shows whether
    // FFmpeg wrote to it.
    if (::stat(partial_.c_str(), &st) != 0 || st.st_size == 0) return encoder_error(label_ + " produced no output");
    if (!staged_) return encoder_error(label_ + " produced no output");
    auto finished = media::finish_staged_output(std::move(*staged_));
    // The staged output was moved from, so it is dropped before the result is examined and can't
    // be used a second time.
    staged_.reset();
    if (!finished.ok())
      return motion_error(MotionErrorKind::Io, "finish output " + partial_.string() + ": " + finished.error().code);
    finished_output_ = std::move(*finished);
    child_ = platform::ChildProcess();
    // Set last, when nothing more can fail. From here the destructor leaves the partial file
    // alone, and the caller must publish or remove it.
    finished_ = true;
    return partial_;
  }

  // Moves the value out, so it is good for one call after a successful finish.
  media::FinishedOutput take_finished() override { return std::move(finished_output_); }
  const std::filesystem::path& partial() const override { return partial_; }
  int pid() const override { return child_.pid(); }

 private:
  Error timeout_error() const {
    return motion_error(MotionErrorKind::Timeout, label_ + " did not finish before the job deadline");
  }

  // Kills FFmpeg's group so that neither thread waits on it any longer;
  // the release removes the partial file.
  Error stop_with(Error error) {
    if (child_.valid()) (void)child_.kill_group();
    return error;
  }

  // The order matters. The flags make the writer drop what is queued, and killing the group frees
  // threads blocked on the pipes, so it has to come before the joins. The file is removed last,
  // when FFmpeg can no longer write to it.
  void abort() {
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      abandoned_ = true;
      changed_.notify_all();
    }
    if (child_.valid()) (void)child_.kill_group();
    if (writer_.joinable()) writer_.join();
    if (errors_thread_.joinable()) errors_thread_.join();
    child_ = platform::ChildProcess();  // reaps it
    staged_.reset();
    remove_file_with_retries(partial_);
  }

  void write_frames(fs::UniqueFd input) {
    platform::set_current_thread_name("vexlo-motion-in");
    // Without this, writing to an FFmpeg that has exited would raise SIGPIPE, which by default
    // ends the whole process. Blocked, the write fails with EPIPE and becomes an ordinary error.
    platform::block_broken_pipe_signal();
    std::optional<std::string> failure;
    for (;;) {
      MotionFrame frame;
      {
        std::unique_lock lock(mu_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        // An empty queue after the wait means that the encoder is closed and all frames are out.
        // With frames left, a closed encoder goes on writing them, but an abandoned one stops at
        // once.
        if (abandoned_ || queue_.empty()) break;
        frame = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
      }
      std::size_t at = 0;
      // A pipe may take less than a whole frame. If the first write of 8294400 bytes takes 65536,
      // at becomes 65536 and the next write continues from there.
      while (at < frame->size() && !failure) {
        const ssize_t n = ::write(input.get(), frame->data() + at, frame->size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) failure = "failed to write whole buffer";
        if (n < 0) failure = io::errno_text(errno);
        if (n > 0) at += static_cast<std::size_t>(n);
      }
      if (failure) break;
    }
    // Closed before writer_done_ is set, as finish starts waiting for FFmpeg's exit on that flag,
    // and FFmpeg would not exit with its input still open.
    input.reset();  // FFmpeg sees the end of its input
    std::lock_guard lock(mu_);
    writer_failure_ = failure;
    writer_done_ = true;
    // After a failure frames may still be queued. They are freed here, and push refuses new ones
    // because writer_done_ is set under the same lock.
    queue_.clear();
    changed_.notify_all();
  }

  void read_errors(fs::UniqueFd fd) {
    platform::set_current_thread_name("vexlo-motion-er");
    char buffer[1024];
    for (;;) {
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of the pipe; a read error ends the thread as well, and the text gathered
      // so far is kept.
      if (n <= 0) return;
      std::lock_guard lock(errors_mu_);
      errors_.append(buffer, static_cast<std::size_t>(n));
      // Keeps the end of the text and not its start. With 4000 bytes held and 500 added, the first
      // 404 are erased and 4096 remain.
      if (errors_.size() > kKeptErrorBytes) errors_.erase(0, errors_.size() - kKeptErrorBytes);
    }
  }

  std::string stderr_text() {
    std::lock_guard lock(errors_mu_);
    return std::string(trim_unicode_whitespace(utf8_lossy(errors_)));
  }

  MotionEncodeProfile profile_;
  std::string label_;
  std::filesystem::path partial_;
  std::optional<media::StagedOutput> staged_;
  media::FinishedOutput finished_output_;
  platform::ChildProcess child_;
  std::thread writer_, errors_thread_;
  // Guards the queue, the three flags below it and writer_failure_, all of which are shared
  // between the caller and the writer thread.
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<MotionFrame> queue_;
  bool closed_ = false, abandoned_ = false, writer_done_ = false;
  std::optional<std::string> writer_failure_;
  // A lock of its own, so that collecting messages does not wait for the frame queue.
  std::mutex errors_mu_;
  std::string errors_;
  bool finished_ = false;  // the partial file is whole and now the caller's
};

// Turns a motion error into the general form that a sink returns, with the code as text.
// motion_error_of_sink is the way back.
Error sink_error(const Error& error) {
  return make_error(std::string(motion_error_code(motion_error_kind(error))), printed_motion_error(error));
}

class EncoderPairSink final : public MotionEncoderPairSink {
 public:
  // The cast makes the product 64 bits wide: in 32 bits, 32768 x 32768 x 4 would wrap to 0. plan_
  // must stay declared before frame_bytes_, which is computed from it.
  explicit EncoderPairSink(MotionEncoderPlan plan)
      : plan_(std::move(plan)),
        frame_bytes_(static_cast<std::uint64_t>(plan_.width) * plan_.height * 4) {}
  ~EncoderPairSink() override { abort(); }

  // The request is checked before any process starts. The encoders stay in local variables until
  // both have been spawned, so the sink holds either two or none, and a failed preview also ends
  // the master.
  Status start() override {
    if (auto checked = check_render_size_and_rate(plan_.width, plan_.height, plan_.fps_numerator, plan_.fps_denominator);
        !checked.ok())
      return sink_error(checked.error());
    if (auto checked = check_output_paths(plan_.master, plan_.preview); !checked.ok()) return sink_error(checked.error());
    auto master = MotionEncoder::spawn(MotionEncodeProfile::Master, plan_.ffmpeg, plan_.master, plan_.width,
                                       plan_.height, plan_.fps_numerator, plan_.fps_denominator);
    if (!master.ok()) return sink_error(master.error());
    auto preview = MotionEncoder::spawn(MotionEncodeProfile::Preview, plan_.ffmpeg, plan_.preview, plan_.width,
                                        plan_.height, plan_.fps_numerator, plan_.fps_denominator);
    if (!preview.ok()) return sink_error(preview.error());  // the master goes with the sink
    master_ = std::move(*master);
    preview_ = std::move(*preview);
    return ok_status();
  }

  // The size is tested before the copy, so a wrong frame costs no allocation. The single copy then
  // serves both encoders.
  Status push(std::span<const std::uint8_t> rgba, const std::function<bool()>& cancelled) override {
    if (auto refused = refusal(rgba.size())) return *refused;
    return push_shared(std::make_shared<const std::vector<std::uint8_t>>(rgba.begin(), rgba.end()), cancelled);
  }

  Status push_shared(MotionFrame frame, const std::function<bool()>& cancelled) override {
    // A null frame counts as 0 bytes and is refused by the size test, so the encoders never
    // receive one.
    if (auto refused = refusal(frame ? frame->size() : 0)) return *refused;
    if (auto pushed = master_->push(frame, cancelled); !pushed.ok()) return sink_error(pushed.error());
    if (auto pushed = preview_->push(frame, cancelled); !pushed.ok()) return sink_error(pushed.error());
    // Counts a frame only when both encoders have queued it. If the preview refuses it, the master
    // already has it and the two are out of step.
    ++frames_;
    return ok_status();
  }

  // Settles the sink either way: on failure nothing of it is left.
  Status finish(const std::function<bool()>& cancelled) override {
    auto done = finish_pair(cancelled);
    // Runs after success too. The encoders have then given up their partial files, so destroying
    // them removes nothing; after a failure it ends FFmpeg and clears what is left. The sink takes
    // no frames afterwards.
    abort();
    if (!done.ok()) return sink_error(done.error());
    return ok_status();
  }

  void abort() override {
    master_.reset();
    preview_.reset();
  }

 private:
  std::optional<Error> refusal(std::size_t bytes) const {
    if (!master_ || !preview_) return sink_error(encoder_error("encoder already closed"));
    if (bytes != frame_bytes_)
      return sink_error(motion_error(MotionErrorKind::InvalidRequest, "RGBA frame is " + std::to_string(bytes) +
                                                                           " bytes, expected " +
                                                                           std::to_string(frame_bytes_)));
    return std::nullopt;
  }

  Result<void> finish_pair(const std::function<bool()>& cancelled) {
    if (!master_ || !preview_) return encoder_error("encoder already closed");
    if (frames_ == 0) return motion_error(MotionErrorKind::InvalidRequest, "no frames were pushed");
    // One deadline covers both encoders. With a limit of 60 seconds and a master that takes 40,
    // the preview has 20 left.
    const auto deadline = Clock::now() + plan_.finish_limit;
    VX_ASSIGN_OR_RETURN(auto master, master_->finish(deadline, cancelled));
    auto preview = preview_->finish(deadline, cancelled);
    if (!preview.ok()) {
      // The master has finished, so its destructor no longer removes its partial file; without
      // this line the file would stay behind.
      remove_file_with_retries(master);
      return preview.error();
    }
    std::vector<MotionOutputPair> pairs;
    // Publishing waits until both files are whole, so a preview that fails to encode leaves no new
    // master at the destination. Each pair joins the partial path, the final path and the finished
    // output taken from its encoder.
    pairs.push_back({master, plan_.master, master_->take_finished()});
    pairs.push_back({*preview, plan_.preview, preview_->take_finished()});
    VX_ASSIGN_OR_RETURN(auto published, publish_outputs(std::move(pairs)));
    if (published.size() != 2) return motion_error(MotionErrorKind::Io, "publish returned no identities");
    return {};
  }

  MotionEncoderPlan plan_;
  std::uint64_t frame_bytes_;
  std::unique_ptr<MotionEncoder> master_, preview_;
  std::uint32_t frames_ = 0;
};

}  // namespace

std::string_view motion_profile_label(MotionEncodeProfile profile) {
  return profile == MotionEncodeProfile::Master ? "prores-4444" : "vp9-alpha";
}

// The name lies in the output's own folder and begins with a dot. For out/clip.mov, process 4321
// and sequence 0 it is out/.clip.mov.4321-0.partial.
std::filesystem::path motion_partial_path(const std::filesystem::path& output, std::uint32_t sequence) {
  return output.parent_path() / ("." + output.filename().string() + "." + std::to_string(::getpid()) +
                                 "-" + std::to_string(sequence) + ".partial");
}

// FFmpeg applies options to the next file named, so those before -i describe the raw input and
// those after it the output. The -y is needed because start has already created the partial file.
// The -f near the end of each branch is needed because the .partial ending tells FFmpeg no
// container format.
std::vector<std::string> motion_encoder_arguments(MotionEncodeProfile profile, std::uint32_t width,
                                                  std::uint32_t height, std::uint32_t fps_numerator,
                                                  std::uint32_t fps_denominator, const std::filesystem::path& partial) {
  std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-nostats", "-y",
                                   "-f", "rawvideo", "-pix_fmt", "rgba", "-s",
                                   std::to_string(width) + "x" + std::to_string(height),
                                   "-framerate", std::to_string(fps_numerator) + "/" + std::to_string(fps_denominator),
                                   "-i", "pipe:0",
                                   "-an", "-map_metadata", "-1", "-fflags", "+bitexact"};
  // Converts to BT.709 in limited range, which must agree with the colour tags added at the end of
  // the list; if the two differed, players would show wrong colours.
  const std::string scale = "scale=out_color_matrix=bt709:out_range=tv:flags=accurate_rnd+full_chroma_int,format=";
  if (profile == MotionEncodeProfile::Master) {
    for (const char* a : {"-vf"}) args.emplace_back(a);
    args.push_back(scale + "yuva444p10le");
    for (const char* a : {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le", "-alpha_bits", "16",
                          "-vendor", "apl0", "-f", "mov"})
      args.emplace_back(a);
  } else {
    args.emplace_back("-vf");
    args.push_back(scale + "yuva420p");
    // A zero bitrate with -crf selects constant quality. Alternate reference frames are turned off
    // because libvpx does not support them together with alpha.
    for (const char* a : {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30", "-deadline",
                          "good", "-cpu-used", "4", "-row-mt", "1", "-auto-alt-ref", "0", "-f", "webm"})
      args.emplace_back(a);
  }
  for (const char* a :
       {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"})
    args.emplace_back(a);
  args.push_back(partial.string());
  return args;
}

Result<std::unique_ptr<MotionEncoder>> MotionEncoder::spawn(
    MotionEncodeProfile profile, const std::string& ffmpeg, const std::filesystem::path& output, std::uint32_t width,
    std::uint32_t height, std::uint32_t fps_numerator, std::uint32_t fps_denominator) {
  // fetch_add returns the value before the increment, so each call gets its own number even when
  // several threads spawn encoders.
  const std::filesystem::path partial = motion_partial_path(output, g_partial_sequence.fetch_add(1));
  auto encoder = std::make_unique<FfmpegEncoder>(profile, partial);
  // If start fails, the encoder is destroyed on return, and its destructor does the clean-up.
  VX_TRY(encoder->start(ffmpeg,
                        motion_encoder_arguments(profile, width, height, fps_numerator, fps_denominator, partial)));
  return std::unique_ptr<MotionEncoder>(std::move(encoder));
}

std::unique_ptr<MotionEncoderPairSink> make_motion_encoder_pair(const MotionEncoderPlan& plan) {
  return std::make_unique<EncoderPairSink>(plan);
}

std::unique_ptr<lottie::LottieFrameSink> make_motion_encoder_sink(const MotionEncoderPlan& plan) {
  return make_motion_encoder_pair(plan);
}

// Finds the kind by its code text. sink_error may have put the code in front of the message, so
// that prefix is cut off to keep it from appearing twice when the error is printed again. A
// cancelled error loses its message, and a code that matches no kind becomes an encoder error with
// its message unchanged.
Error motion_error_of_sink(const Error& error) {
  static constexpr MotionErrorKind kinds[] = {
      MotionErrorKind::InvalidRequest, MotionErrorKind::Template, MotionErrorKind::Webview2Missing,
      MotionErrorKind::WebviewStartup, MotionErrorKind::Webview,  MotionErrorKind::Capture,
      MotionErrorKind::Encoder,        MotionErrorKind::Timeout,  MotionErrorKind::Io,
      MotionErrorKind::Cancelled};
  for (MotionErrorKind kind : kinds) {
    const std::string code(motion_error_code(kind));
    if (error.code != code) continue;
    if (kind == MotionErrorKind::Cancelled) return cancelled_error();
    const std::string prefix = code + ": ";
    return motion_error(kind, error.message.starts_with(prefix) ? error.message.substr(prefix.size()) : error.message);
  }
  return encoder_error(error.message);
}

}  // namespace vexlo::nle::motion
