#include "vexlo/nle/export/run/preview_sound.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "vexlo/core/decimal_text.h"
#include "vexlo/core/io_error.h"
#include "vexlo/nle/export/plan/sound_plan.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/platform/audio_playback.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle::export_run {

using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::nle::export_plan::SoundPlan;
using vexlo::nle::export_plan::build_sound_plan;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kChannels = 2;
// Sound is handed to the server a hundredth of a second at a time, and the
// server keeps sixty milliseconds of it queued: enough to ride out a busy
// moment, short enough that a stop is heard at once.
constexpr std::size_t kBlockFrames = kRate / 100;
constexpr std::uint32_t kQueueUs = 60000;
// The longest graph passed as one argument (the system's limit for one is
// 128 KiB).
constexpr std::size_t kArgumentGraphLimit = 100000;

std::int64_t frames_of(std::int64_t us) { return us * kRate / 1000000; }
std::int64_t us_of(std::uint64_t frames) { return static_cast<std::int64_t>(frames * 1000000 / kRate); }

}  // namespace

struct PreviewSound::Play {
  std::string program;
  std::vector<std::string> arguments;
  std::uint64_t from_us = 0;
};

namespace {

// When each block is handed to the server: the moment the picture reaches
// it, less the stream's latency (what is queued and the output's own
// delay), so the block is heard as the picture shows it. Before the stream
// plays it has no latency to tell, and the queue's length stands in. The
// pace is the picture's clock, not the server's (some outputs take sound in
// long bursts).
struct Alignment {
  std::uint64_t from_us;
  Clock::time_point anchor;
  std::uint64_t taken = 0;  // frames read from the mix, played or skipped

  // How late the next block is for its moment (negative: early), and the
  // latency told (0 when none).
  std::int64_t late_us(platform::AudioPlaybackStream& stream, std::uint64_t* told = nullptr) const {
    const Result<std::uint64_t> latency = stream.latency_us();
    if (told) *told = latency.ok() ? *latency : 0;
    const std::uint64_t ahead = latency.ok() && *latency > 0 ? *latency : kQueueUs;
    const Clock::time_point due = anchor + std::chrono::microseconds(us_of(taken)) -
                                  std::chrono::microseconds(static_cast<std::int64_t>(ahead));
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - due).count();
  }
};

// Reads a whole block unless the mix ends first; the frames read.
Result<std::size_t> read_block(int fd, std::vector<float>& block) {
  char* bytes = reinterpret_cast<char*>(block.data());
  const std::size_t want = block.size() * sizeof(float);
  std::size_t have = 0;
  while (have < want) {
    const ssize_t n = ::read(fd, bytes + have, want - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error("NLE_PREVIEW_SOUND", io::errno_text(errno));
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return have / (sizeof(float) * kChannels);
}

// Plays one block at its moment: waits for it when early, and skips the
// part of it the picture has passed when late (the mix's slow start, a
// busy moment).
Status play_block(platform::AudioPlaybackStream& stream, Alignment& at, const std::vector<float>& block,
                  std::size_t frames, const std::atomic<bool>& stop) {
  std::uint64_t queued = 0;
  std::int64_t late = at.late_us(stream, &queued);
  // A queue near its end is fed whatever the reckoning says: the server's
  // latency, smoothed by its library, corrects itself in jumps of tens of
  // milliseconds (most after a start), and waiting out such a jump would
  // let the stream run dry.
  while (late < 0 && queued > kQueueUs / 2 && !stop.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(std::min<std::int64_t>(-late, 5000)));
    late = at.late_us(stream, &queued);
  }
  std::size_t skip = 0;
  if (late > static_cast<std::int64_t>(kPreviewSoundToleranceUs))
    skip = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(frames), frames_of(late)));
  at.taken += frames;
  return stream.write(block.data() + skip * kChannels, frames - skip);
}

Status feed(int fd, platform::AudioPlaybackStream& stream, Alignment at, const std::atomic<bool>& stop) {
  std::vector<float> block(kBlockFrames * kChannels);
  while (!stop.load()) {
    VX_ASSIGN_OR_RETURN(std::size_t frames, read_block(fd, block));
    if (frames == 0) return {};
    VX_TRY(play_block(stream, at, block, frames, stop));
  }
  return {};
}

// The mix ran to its end: how FFmpeg ended says whether it was whole.
Status mix_ending(platform::ChildProcess& child) {
  const auto deadline = Clock::now() + std::chrono::seconds(1);
  for (;;) {
    VX_ASSIGN_OR_RETURN(auto ended, child.main_exit());
    if (ended) {
      if (!(ended)->by_signal && (ended)->exit_code == 0) return {};
      return make_error("NLE_PREVIEW_SOUND", "FFmpeg ended the preview's mix with " +
                                                 ((ended)->by_signal ? "signal " + std::to_string((ended)->signal)
                                                                     : "code " + std::to_string((ended)->exit_code)));
    }
    if (Clock::now() >= deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> mix_arguments(const SoundPlan& plan) {
  std::vector<std::string> args{"-nostdin", "-hide_banner", "-v", "error"};
  args.insert(args.end(), plan.input_args.begin(), plan.input_args.end());
  args.insert(args.end(), {"-filter_complex", plan.filter_graph, "-map", "[" + plan.label + "]", "-f", "f32le", "-ac",
                           "2", "-ar", std::to_string(kRate), "pipe:1"});
  return args;
}

// What makes two preparations the same sound: the mix's whole command and
// where it starts.
std::string sound_key(const std::vector<std::string>& arguments, std::uint64_t from_us) {
  std::string key = std::to_string(from_us);
  for (const std::string& a : arguments) key += '\0' + a;
  return key;
}

// The moment the first of `frames` just written is heard: they are the
// last of the queue, which ends where a sample written now is heard. When
// the server already played some of them (the stream starts while the
// last of them waits for room), that moment is past; taking it as now
// would put the picture behind the sound by what was played.
Clock::time_point first_heard(platform::AudioPlaybackStream& stream, std::size_t frames) {
  const Clock::time_point now = Clock::now();
  const Result<std::uint64_t> latency = stream.latency_us();
  const std::int64_t ahead = latency.ok() ? static_cast<std::int64_t>(*latency) : kQueueUs;
  return now + std::chrono::microseconds(ahead - us_of(frames));
}

}  // namespace

PreviewSound::~PreviewSound() {
  stop();
  threads_.close();
}

Status PreviewSound::launch(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us) {
  VX_ASSIGN_OR_RETURN(SoundPlan plan, build_sound_plan(document, sequence_id, from_us));
  if (plan.filter_graph.size() > kArgumentGraphLimit)
    return make_error("NLE_PREVIEW_SOUND", "the sound's filter graph is too long to pass to FFmpeg");
  auto play = std::make_shared<Play>();
  VX_ASSIGN_OR_RETURN(play->program, locate_media_tool(kFfmpeg));
  play->arguments = mix_arguments(plan);
  play->from_us = from_us;
  const std::string key = sound_key(play->arguments, from_us);
  {
    std::lock_guard lock(mutex_);
    // The same sound waiting from the same place is already what is asked.
    if (running_ && !go_ && prepared_key_ == key) {
      was_prepared_ = true;
      return {};
    }
    was_prepared_ = false;
  }
  halt();
  {
    std::lock_guard lock(mutex_);
    state_ = PreviewSoundState{true, false, from_us, ""};
    running_ = true;
    go_ = false;
    heard_at_.reset();
    prepared_key_ = key;
    stop_.store(false);
  }
  Status started = threads_.start([this, play] { run(*play); });
  if (!started.ok()) finish(started.error().message);
  return started;
}

Status PreviewSound::prepare(const json::Value& document, std::string_view sequence_id, std::uint64_t from_us) {
  std::lock_guard call(calls_);
  return launch(document, sequence_id, from_us);
}

Result<Clock::time_point> PreviewSound::play(const json::Value& document, std::string_view sequence_id,
                                             std::uint64_t from_us) {
  std::lock_guard call(calls_);
  {
    // A play under way is stopped first: it is not the sound prepared.
    std::lock_guard lock(mutex_);
    if (running_ && go_) prepared_key_.clear();
  }
  const Clock::time_point asked = Clock::now();
  VX_TRY(launch(document, sequence_id, from_us));
  std::unique_lock lock(mutex_);
  go_ = true;
  state_.prepared = false;
  state_.playing = running_;
  wake_.notify_all();
  // FFmpeg's start, when nothing was prepared, is the longest wait.
  wake_.wait_for(lock, std::chrono::seconds(3), [&] { return heard_at_.has_value() || !running_; });
  if (heard_at_) {
    // How long a press waits, and why, is what a late sound is traced by.
    std::fprintf(stderr, "Editor preview sound: the play from %llu us is heard %s ms after it was asked (%s)\n",
                 static_cast<unsigned long long>(from_us),
                 fixed_decimal(std::chrono::duration<double, std::milli>(*heard_at_ - asked).count(), 1).c_str(),
                 was_prepared_ ? "its mix was prepared" : "its mix started at the press");
    return *heard_at_;
  }
  if (!running_ && !state_.failure.empty()) return make_error("NLE_PREVIEW_SOUND", state_.failure);
  // No sound (an empty mix), or none yet: the picture runs from now, and
  // the sound keeps to it.
  heard_at_ = Clock::now();
  return *heard_at_;
}

void PreviewSound::stop() {
  std::lock_guard call(calls_);
  halt();
}

void PreviewSound::halt() {
  stop_.store(true);
  std::unique_lock lock(mutex_);
  // The group is known here only while its main process is unreaped, so its
  // id names no other process.
  if (child_group_ > 0) (void)platform::kill_process_group(child_group_);
  wake_.notify_all();
  ended_.wait(lock, [&] { return !running_; });
  prepared_key_.clear();
}

PreviewSoundState PreviewSound::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void PreviewSound::finish(std::string failure) {
  // The page hears it; the reason is for the log.
  if (!failure.empty()) std::fprintf(stderr, "Editor preview sound: %s\n", failure.c_str());
  std::lock_guard lock(mutex_);
  running_ = false;
  state_.prepared = false;
  state_.playing = false;
  state_.failure = std::move(failure);
  ended_.notify_all();
  wake_.notify_all();
}

// Waits while prepared; true for a play, false for a stop.
bool PreviewSound::wait_for_go() {
  std::unique_lock lock(mutex_);
  wake_.wait(lock, [&] { return go_ || stop_.load(); });
  return !stop_.load();
}

void PreviewSound::run(const Play& play) {
  platform::ChildOptions options;
  options.program = play.program;
  options.arguments = play.arguments;
  options.capture_stdout = true;
  options.capture_stderr = false;
  // Not lowered as the media jobs are: the mix is part of playing, and
  // every moment it starts late is sound skipped.
  options.nice_increment = 0;
  // Started on this thread: the mix ends with it whatever happens.
  auto child = platform::ChildProcess::spawn(options);
  if (!child.ok()) return finish(child.error().message);
  {
    std::lock_guard lock(mutex_);
    child_group_ = child->pid();
  }
  if (stop_.load()) (void)child->kill_group();
  fs::UniqueFd out = child->take_stdout();
  Status fed = begin_and_feed(out.get(), play.from_us);
  if (fed.ok() && !stop_.load()) fed = mix_ending(*child);
  (void)child->kill_group();
  {
    std::lock_guard lock(mutex_);
    child_group_ = 0;
  }
  out.reset();
  *child = platform::ChildProcess();
  finish(fed.ok() ? "" : fed.error().message);
}

// While prepared, the stream is opened on the server held (silent) and its
// first queue of sound read and handed to it, so a play only lets it go:
// opening a stream waits on the server, which under load takes long, and
// the server starts a stream only once its queue is full, so a queue
// filled at the picture's pace would start late and lose its start to the
// skipping. The moment the first sample is heard is the clock the rest
// keeps to.
Status PreviewSound::begin_and_feed(int fd, std::uint64_t from_us) {
  // Opened while FFmpeg starts the mix.
  VX_ASSIGN_OR_RETURN(auto stream, platform::open_audio_playback("Editor preview", kRate, kChannels, kQueueUs,
                                                                 platform::AudioPlaybackStart::held));
  std::vector<float> ahead(static_cast<std::size_t>(frames_of(kQueueUs)) * kChannels);
  VX_ASSIGN_OR_RETURN(std::size_t frames, read_block(fd, ahead));
  VX_ASSIGN_OR_RETURN(std::size_t queued, stream->queue(ahead.data(), frames));
  // A mix that ended at once is told by how FFmpeg ended. A stop while
  // held lets the stream go unheard.
  if (!wait_for_go() || frames == 0) return {};
  const Clock::time_point starting = Clock::now();
  VX_TRY(stream->start());
  // The rest of the first queue follows at once, and starts it.
  VX_TRY(stream->write(ahead.data() + queued * kChannels, frames - queued));
  std::fprintf(stderr, "Editor preview sound: its held stream started in %s ms\n",
               fixed_decimal(std::chrono::duration<double, std::milli>(Clock::now() - starting).count(), 1).c_str());
  Alignment at{from_us, first_heard(*stream, frames), frames};
  {
    std::lock_guard lock(mutex_);
    // A play that waited too long already runs the picture from its own
    // moment; the sound keeps to that one.
    if (heard_at_) at.anchor = *heard_at_;
    heard_at_ = at.anchor;
    wake_.notify_all();
  }
  Status fed = feed(fd, *stream, at, stop_);
  if (stop_.load()) stream->discard();
  return fed;
}

}  // namespace vexlo::nle::export_run
