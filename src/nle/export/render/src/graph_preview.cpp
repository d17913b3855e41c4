#include "graph_preview.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <optional>

#include "graph_expressions.h"
#include "preview_scratch.h"
#include "vexlo/core/error_text.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/nle/document/working_copy.h"
#include "vexlo/nle/export/render/preview_renderer.h"
#include "vexlo/nle/export/plan/export_helpers.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/export/plan/export_text.h"
#include "vexlo/media_probe/media_tools.h"
#include "vexlo/nle/resources/app_resources.h"
#include "vexlo/nle/burned_subtitles/telemetry_ass.h"
#include "vexlo/platform/process.h"

namespace vexlo::nle::export_render {

using vexlo::media_probe::kFfmpeg;
using vexlo::media_probe::locate_media_tool;
using vexlo::nle::burned_subtitles::write_telemetry_ass;
using vexlo::nle::resources::program_folder;
using vexlo::nle::export_plan::ExportOutputOverride;
using vexlo::nle::export_plan::ExportPlanInputs;
using vexlo::nle::export_plan::FfmpegExportPlan;
using vexlo::nle::export_plan::build_ffmpeg_export_plan;
using vexlo::nle::export_plan::resolve_presentation_background_image;
using vexlo::nle::export_plan::export_frame_count;

namespace {

// The label of the preview's own end of the graph: the export's picture
// from the frame asked on.
constexpr std::string_view kPreviewLabel = "vexlo-preview";
// What is kept of FFmpeg's own words on a failed run, for the log.
constexpr std::size_t kKeptDiagnostics = 2000;
// A paused frame this far past the one a run is at starts a run of its own:
// the run reads its footage from there, sooner than drawing every frame
// between.
constexpr std::uint64_t kFramesReadOnTo = 15;
// The frames a run for a paused frame draws from it: those a paused ask
// reads on to, and those read ahead. Its plan leaves out the clips that
// show in none of them.
constexpr std::uint64_t kPausedRunFrames = kFramesReadOnTo + kGraphFramesAhead + 1;
// A paused run's decoders each decode on one thread: a decoder of many
// threads decodes as many frames before it hands over the first, work a
// run for one frame throws away (a second of the processors at 1080p on a
// busy machine). Its filters share a few threads: on a loaded machine
// more of them wait on one another longer than they save.
constexpr const char* kPausedDecoderThreads = "1";
constexpr const char* kPausedFilterThreads = "2";

// How many runs a paused frame is started by before its failure is said.
constexpr int kPausedStarts = 2;
// How often a paused ask waiting for its frame looks whether it is still
// the newest.
constexpr std::chrono::milliseconds kWantedLook{10};

// A played run may queue this many drawn frames more than a paused one: a
// graph slower than the frame rate banks them while the playhead comes,
// instead of falling behind at its first frame (a queue of four let it keep
// up for four frames).
constexpr std::uint64_t kPlayedSpareFrames = 20;
// The most a played run's queue holds (28 MB at the preview's usual size).
constexpr std::size_t kPlayedQueueBytes = 48u << 20;
// A played run this many frames behind the playhead that does not catch up
// never brings the frames due again: it is started anew ahead of it at once.
constexpr std::uint64_t kPlayedBehind = 4;
// A played run's start-up before any run was measured.
constexpr std::uint64_t kUnmeasuredStartUs = 1'000'000;
// A played run reads every clip with decoders on every processor: it took
// two to three times as long to its first frame as a paused run of the
// same document (0.81 s beside 0.40 s, 0.99 s beside 0.33 s on the
// presentation bench); the first played run is taken to need twice, and is
// given half as long again (played_lead).
constexpr std::uint64_t kPlayedToPausedStart = 2;
// The frames of a played run timed before its time per frame is relied on.
constexpr std::uint64_t kTimedFrames = 4;
// Each played frame timed after those weighs one part in this many in its
// run's time a frame, which so follows its latest frames.
constexpr std::uint64_t kRecentWeight = 4;

Error graph_error(std::string message) { return make_error(kPreviewGraphFailed, std::move(message)); }

// The sequence's rate as the whole frames a second the export dialog asks
// the Compatible export for.
std::uint32_t sequence_fps(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  const std::optional<WrittenFrameRate> rate = sequence ? lenient_written_frame_rate(*sequence) : std::nullopt;
  if (!rate || rate->denominator == 0) return 30;
  const double fps = std::round(double(rate->numerator) / double(rate->denominator));
  return fps >= 1 && fps <= 240 ? static_cast<std::uint32_t>(fps) : 30;
}

// The frame a time lies in, read with the page's microsecond of bias.
std::uint64_t frame_index(std::uint64_t time_us, std::uint32_t fps) {
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(time_us) + 1) * fps / 1'000'000u);
}

void keep_tail(std::string& kept, const char* bytes, std::size_t size) {
  kept.append(bytes, size);
  if (kept.size() > kKeptDiagnostics) kept.erase(0, kept.size() - kKeptDiagnostics);
}

std::uint64_t microseconds_since(std::chrono::steady_clock::time_point from) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - from).count());
}

}  // namespace

std::uint64_t planned_start_us(std::uint64_t measured_us) { return measured_us + measured_us / 2; }

std::uint64_t played_lead(const PlayedLeadInputs& in) {
  const std::uint64_t fps = std::max<std::uint32_t>(in.fps, 1);
  // The whole frames the playhead passes in a time, rounded up.
  const auto frames_in = [&](std::uint64_t us) {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(us) * fps + 999'999u) / 1'000'000u);
  };
  const std::uint64_t start_us = planned_start_us(in.start_us);
  const std::uint64_t starting = frames_in(start_us) + kGraphFramesAhead;
  // A graph as fast as the frame rate, or not timed yet, keeps up once it
  // has started: every frame more of lead would be one more late.
  if (in.frame_us == 0 || static_cast<unsigned __int128>(in.frame_us) * fps <= 1'000'000u) return starting;
  std::uint64_t lead = starting + std::min<std::uint64_t>(frames_in(in.room * in.frame_us), 2 * in.room);
  // Its last frame is drawn a start-up and a stretch of frames after it
  // starts, and due a lead and a stretch less one after.
  if (in.stretch > 0) {
    const std::uint64_t last = frames_in(start_us + in.stretch * in.frame_us) + kGraphFramesAhead;
    if (last > in.stretch) lead = std::max(lead, last - in.stretch + 1);
  }
  if (in.remaining == 0) return lead;
  // The last frame is due when the playhead has passed `remaining - 1`
  // frames; the run draws it `drawn - 1` frames after its first, which
  // comes with the start-up and its frames to spare.
  const std::uint64_t last_due_us = (in.remaining - 1) * 1'000'000u / fps;
  const std::uint64_t first_ready_us = start_us + kGraphFramesAhead * 1'000'000u / fps;
  if (last_due_us <= first_ready_us) return lead;
  const std::uint64_t drawn = (last_due_us - first_ready_us) / in.frame_us + 1;
  if (drawn < in.remaining) lead = std::min(lead, std::max(starting, in.remaining - drawn));
  return lead;
}

bool catches_up(std::uint64_t behind, std::uint64_t frame_us, std::uint32_t fps, std::uint64_t lead) {
  // It gains (1 s - frame_us × fps) on the playhead each second of frames,
  // and passes behind × frame_us × fps / that many frames until it is there.
  const unsigned __int128 busy = static_cast<unsigned __int128>(frame_us) * fps;
  if (frame_us == 0 || busy >= 1'000'000u) return false;
  return static_cast<unsigned __int128>(behind) * busy < static_cast<unsigned __int128>(lead) * (1'000'000u - busy);
}

Result<std::unique_ptr<GraphPreview>> GraphPreview::open(const json::Value& document, std::string_view sequence_id,
                                                         std::uint32_t width, std::uint32_t height) {
  // The captions the page painted are the compositor's; the export's graph
  // draws its own from the subtitle file, as the Compatible export does.
  json::Value doc = document;
  erase_caption_rasters(doc);
  std::unique_ptr<GraphPreview> g(new GraphPreview());
  g->width_ = width;
  g->height_ = height;
  g->fps_ = sequence_fps(doc, sequence_id);
  g->played_room_ = std::clamp<std::size_t>(kPlayedQueueBytes / (std::size_t(width) * height * 4), kGraphFramesAhead,
                                            kGraphFramesAhead + kPlayedSpareFrames);
  g->fonts_ = std::make_shared<PreviewFonts>(doc);
  g->subtitles_ = std::make_shared<ScratchFile>("subtitles", ".ass");
  VX_ASSIGN_OR_RETURN(std::optional<std::filesystem::path> subtitles,
                      write_telemetry_ass(doc, sequence_id, g->subtitles_->path(), g->fonts_->families()));
  std::optional<std::filesystem::path> backgrounds;
  if (auto folder = program_folder()) backgrounds = *folder / "presentation-backgrounds";
  VX_ASSIGN_OR_RETURN(std::optional<std::string> background,
                      resolve_presentation_background_image(backgrounds, doc, sequence_id));
  ExportPlanInputs inputs;
  inputs.sequence_id = std::string(sequence_id);
  inputs.output = ExportOutputOverride{true, width, height, g->fps_};
  inputs.background_image_path = background;
  // The preview draws a third of a 1080p frame's pixels: its footage is
  // read at the size it is drawn at.
  inputs.sources_at_drawn_size = true;
  if (subtitles) {
    inputs.subtitle_path = subtitles->string();
    VX_ASSIGN_OR_RETURN(g->fonts_dir_, g->fonts_->link());
    inputs.fonts_dir = g->fonts_dir_;
  }
  VX_ASSIGN_OR_RETURN(FfmpegExportPlan plan, build_ffmpeg_export_plan(doc, inputs));
  VX_ASSIGN_OR_RETURN(g->program_, locate_media_tool(kFfmpeg));
  g->frame_count_ = std::max<std::uint64_t>(export_frame_count(plan.duration_us, g->fps_, 1), 1);
  g->document_ = std::move(doc);
  g->inputs_ = std::move(inputs);
  return g;
}

GraphPreview::~GraphPreview() {
  close();
  threads_.close();
}

void GraphPreview::close() {
  std::deque<Stretch> stretches;
  {
    std::unique_lock lock(mutex_);
    closing_ = true;
    changed_.notify_all();
    // No ask is in a stretch once this lock is held (a played ask waits on
    // one holding it): they are closed outside it, their runs' processes
    // killed here already.
    end_runs(lock);
    stretches.swap(stretches_);
    stop(lock);
  }
  stretches.clear();
}

// Every run's process is killed before any of them is waited for: the runs
// prepared ahead of a play draw on every processor until they are, while
// the next state's frames are drawn (an edit's stand-in, on the other
// renderer, and its exact frame). Killed one after the other's reaping,
// the last of them drew on 100 to 150 ms into a placed text's stand-in on
// a loaded machine.
void GraphPreview::end_runs(std::unique_lock<std::mutex>&) {
  end_own_run();
  for (Stretch& s : stretches_) {
    std::lock_guard stretch(s.run->mutex_);
    s.run->end_own_run();
  }
}

void GraphPreview::end_own_run() {
  if (!running_) return;
  stopping_ = true;
  if (pid_ > 0) (void)platform::kill_process_group(pid_);
  changed_.notify_all();
}

std::size_t GraphPreview::runs_going() const {
  std::lock_guard lock(mutex_);
  std::size_t going = running_ ? 1 : 0;
  for (const Stretch& s : stretches_) going += s.run->runs_going();
  return going;
}

std::uint64_t GraphPreview::runs_started() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

std::uint64_t GraphPreview::last_run_from() const {
  std::lock_guard lock(mutex_);
  return run_from_;
}

PlayedLeadInputs GraphPreview::played_lead_inputs(std::uint64_t wanted) const {
  std::lock_guard lock(mutex_);
  return lead_inputs(wanted);
}

PlayedLeadInputs GraphPreview::lead_inputs(std::uint64_t wanted) const {
  PlayedLeadInputs in;
  in.fps = fps_;
  in.start_us = played_start_us();
  in.frame_us = frame_us_;
  in.room = played_room_;
  in.remaining = wanted < frame_count_ ? frame_count_ - wanted : 0;
  if (wants_stretches()) in.stretch = stretch_frames();
  return in;
}

std::uint64_t GraphPreview::played_start_us() const {
  if (start_us_ > 0) return start_us_;
  return paused_start_us_ > 0 ? paused_start_us_ * kPlayedToPausedStart : kUnmeasuredStartUs;
}

std::optional<BgraFrame> GraphPreview::take(std::uint64_t wanted) {
  while (!queue_.empty() && queue_.front().index < wanted) {
    queue_.pop_front();
    changed_.notify_all();
  }
  if (queue_.empty() || queue_.front().index != wanted) return std::nullopt;
  BgraFrame frame{width_, height_, std::move(queue_.front().pixels)};
  queue_.pop_front();
  changed_.notify_all();
  return frame;
}

Result<BgraFrame> GraphPreview::frame(std::uint64_t time_us, bool paused, std::uint64_t played_wait_us,
                                      const std::function<bool()>& wanted_still) {
  std::unique_lock lock(mutex_);
  const std::uint64_t ask = ++asks_;
  const std::uint64_t wanted = std::min(frame_index(time_us, fps_), frame_count_ - 1);
  if (!paused) return played(lock, wanted, played_wait_us);
  // A run that ends without the frame is tried once more: a graph killed
  // from outside (the memory governor, a signal) says nothing of the next.
  int starts = 0;
  for (;;) {
    if (closing_) return graph_error("the preview was closed before frame " + std::to_string(wanted) + " was drawn");
    if (std::optional<BgraFrame> frame = take(wanted)) {
      // Playing from here finds its first frames drawn.
      (void)threads_.start([this, wanted, ask] { prepare_stretches(wanted, ask); });
      return std::move(*frame);
    }
    const std::uint64_t at = queue_.empty() ? next_index_ : queue_.front().index;
    if (!running_ || at > wanted || wanted > at + kFramesReadOnTo || wanted >= run_end_) {
      if (starts == kPausedStarts)
        return graph_error(failure_.empty() ? "the export's graph ended before frame " + std::to_string(wanted)
                                            : failure_);
      // A paused ask, even one just past the last run's frames (a person
      // stepping on), starts a paused run: a run to the end decodes on
      // every processor before its first frame and draws every clip, which
      // took seconds where a paused run takes a fraction of one. The runs
      // started ahead of a play from elsewhere leave it the processors.
      end_runs(lock);
      stretches_.clear();
      VX_TRY(start(lock, wanted, true));
      ++starts;
      continue;
    }
    if (!wanted_still) {
      changed_.wait(lock);
      continue;
    }
    // Looked at after every wake, not only a quiet one: a run handing over
    // frames more often than kWantedLook would keep an ask nobody wants any
    // more waiting for its frame. One drawn meanwhile is answered.
    (void)changed_.wait_for(lock, kWantedLook);
    const bool drawn = std::any_of(queue_.begin(), queue_.end(), [&](const Queued& q) { return q.index == wanted; });
    if (!closing_ && !drawn && !wanted_still())
      return make_error(kPreviewSuperseded, "frame " + std::to_string(wanted) + " was asked again elsewhere");
  }
}

Result<BgraFrame> GraphPreview::played(std::unique_lock<std::mutex>& lock, std::uint64_t wanted,
                                       std::uint64_t wait_us) {
  if (closing_) return graph_error("the preview was closed before frame " + std::to_string(wanted) + " was drawn");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us);
  const std::uint64_t lead = played_lead(lead_inputs(wanted));
  if (!stretches_.empty()) {
    // This preview's own played run draws the frames before the stretches
    // started once it was measured too slow.
    if (wanted < stretches_.front().first && running_ && !paused_run_ && run_from_ <= wanted)
      return wait_frame(lock, wanted, deadline);
    if (stretches_play(wanted, lead)) {
      if (running_ && !paused_run_) stop(lock);
      return played_stretches(wanted, wait_us);
    }
    stretches_.clear();
  }
  // Measured too slow while it plays: stretches from where its frames
  // would fall behind on, the run itself drawing those before.
  if (running_ && !paused_run_ && wants_stretches() && run_from_ <= wanted && next_index_ >= wanted)
    return played_stretches(wanted, wait_us, std::max(next_index_, wanted + lead));
  for (;;) {
    if (std::optional<BgraFrame> frame = take(wanted)) return std::move(*frame);
    // A run that failed is not started again for every played frame.
    if (!running_ && !failure_.empty()) return graph_error(failure_);
    const std::uint64_t at = queue_.empty() ? next_index_ : queue_.front().index;
    // A run far ahead (playing started before it) or behind (it draws
    // slower than the playhead moves) never brings the frames due next,
    // nor does one for a paused frame, which ends a few frames on.
    // A run that started late but draws faster than the playhead moves is
    // left to catch up, sooner than a new one would start.
    const bool behind =
        wanted > at + kPlayedBehind && !(first_delivered_ && catches_up(wanted - at, frame_us_, fps_, lead));
    if (!running_ || at > wanted + 2 * lead || behind || (run_end_ < frame_count_ && wanted + lead >= run_end_)) {
      // A graph one run cannot keep up with plays by stretches from here.
      if (wants_stretches()) {
        stop(lock);
        return played_stretches(wanted, wait_us);
      }
      VX_TRY(start(lock, std::min(wanted + lead, frame_count_ - 1), false));
      break;
    }
    if (at > wanted) break;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (std::optional<BgraFrame> frame = take(wanted)) return std::move(*frame);
      break;
    }
  }
  return make_error(kPreviewLate, "frame " + std::to_string(wanted) + " was not drawn by the time it was due");
}

Status GraphPreview::start(std::unique_lock<std::mutex>& lock, std::uint64_t first, bool paused, std::uint64_t until) {
  stop(lock);
  if (closing_) return graph_error("the preview was closed");
  const auto time_of = [&](std::uint64_t index) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(index) * 1'000'000u / fps_);
  };
  // The footage is read from a little before the frame: the frames the
  // graph draws from it on are the export's, those before it are cut. A
  // paused run draws a few frames, those after them are cut too.
  const std::uint64_t end = paused   ? std::min(first + kPausedRunFrames, frame_count_)
                            : until ? std::min(until, frame_count_)
                                    : frame_count_;
  inputs_.read_from_us = time_of(first);
  inputs_.read_until_us = end < frame_count_ ? time_of(end) : 0;
  VX_ASSIGN_OR_RETURN(FfmpegExportPlan plan, build_ffmpeg_export_plan(document_, inputs_));
  // The graph's per-pixel formulas with their fixed parts worked out once:
  // the same pixels, without recomputing a card's sizes at every one.
  const std::uint64_t skipped = std::min(plan.first_frame, first);
  std::string script = fold_graph_formulas(plan.filter_graph) + ";[" + plan.video_label +
                       "]trim=start_frame=" + std::to_string(first - skipped) +
                       (end < frame_count_ ? ":end_frame=" + std::to_string(end - skipped) : std::string()) +
                       ",setpts=PTS-STARTPTS[" + std::string(kPreviewLabel) + "]";
  if (plan.audio_label) script += ";[" + *plan.audio_label + "]anullsink";
  script_ = std::make_unique<ScratchFile>("graph", ".txt");
  VX_TRY(script_->write(script));
  std::vector<std::string> arguments{"-nostdin", "-v", "error", "-nostats"};
  // A stretch's run is one of several side by side: each on a few threads,
  // as a paused run is, so that together they do not ask for several times
  // the processors there are (each slowed the others down to twice its
  // own time a frame).
  if (paused || end < frame_count_) {
    for (const char* a : {"-filter_complex_threads", kPausedFilterThreads}) arguments.emplace_back(a);
    for (const std::string& a : plan.input_args) {
      if (a == "-i") arguments.insert(arguments.end(), {"-threads", kPausedDecoderThreads});
      arguments.push_back(a);
    }
  } else {
    arguments.insert(arguments.end(), plan.input_args.begin(), plan.input_args.end());
  }
  for (const std::string& a : {std::string("-filter_complex_script"), script_->path().string(), std::string("-map"),
                               "[" + std::string(kPreviewLabel) + "]", std::string("-f"), std::string("rawvideo"),
                               std::string("-pix_fmt"), std::string("bgra"), std::string("pipe:1")})
    arguments.push_back(a);
  running_ = true;
  stopping_ = false;
  first_delivered_ = false;
  run_frames_timed_ = run_drawn_us_ = 0;
  if (paused) paused_frames_timed_ = paused_drawn_us_ = 0;
  run_from_ = first;
  run_started_ = std::chrono::steady_clock::now();
  next_index_ = first;
  run_end_ = end;
  paused_run_ = paused;
  queue_.clear();
  failure_.clear();
  ++runs_;
  // The run's process is started on the run's own thread, which it ends with.
  if (Status started = threads_.start([this, first, arguments] { run(first, arguments); }); !started.ok()) {
    running_ = false;
    return started;
  }
  return {};
}

void GraphPreview::stop(std::unique_lock<std::mutex>& lock) {
  if (running_) {
    // A played run stopped before its first frame took longer to start
    // than the lead it was given (the playhead passed the frame it started
    // from): the next one is started that much further ahead, instead of
    // as far as this one and stopped again with no frame shown.
    if (!paused_run_ && !first_delivered_) start_us_ = std::max(played_start_us(), microseconds_since(run_started_));
    stopping_ = true;
    if (pid_ > 0) (void)platform::kill_process_group(pid_);
    changed_.notify_all();
    changed_.wait(lock, [&] { return !running_; });
    stopping_ = false;
  }
  queue_.clear();
}

bool GraphPreview::deliver(std::vector<std::uint8_t>& pixels, FrameTiming timing, bool& waited) {
  std::unique_lock lock(mutex_);
  // A paused run is lighter than a played one: each kind's start-up is
  // kept apart, and a played run is started ahead by its own kind's.
  if (timing.started_us) (paused_run_ ? paused_start_us_ : start_us_) = *timing.started_us;
  // The mean of its first frames, then mostly its latest ones': a stretch
  // of frames that hold more (a motion template coming in) shows in it
  // within a few frames, where the whole run's mean took seconds to.
  if (timing.drawn_us && !paused_run_) {
    run_drawn_us_ += *timing.drawn_us;
    ++run_frames_timed_;
    if (run_frames_timed_ == kTimedFrames) frame_us_ = run_drawn_us_ / run_frames_timed_;
    if (run_frames_timed_ > kTimedFrames) frame_us_ = (frame_us_ * (kRecentWeight - 1) + *timing.drawn_us) / kRecentWeight;
  }
  // A paused run's frames after its first tell, before any play, whether
  // one played run could keep up (a played run reads on more threads, so
  // it is never slower).
  if (timing.drawn_us && paused_run_) {
    paused_drawn_us_ += *timing.drawn_us;
    if (++paused_frames_timed_ >= 2) paused_frame_us_ = paused_drawn_us_ / paused_frames_timed_;
  }
  first_delivered_ = true;
  const std::size_t room = paused_run_ ? kGraphFramesAhead : played_room_;
  waited = !stopping_ && queue_.size() >= room;
  changed_.wait(lock, [&] { return stopping_ || queue_.size() < room; });
  if (stopping_) return false;
  queue_.push_back(Queued{next_index_++, std::move(pixels)});
  changed_.notify_all();
  // A stretch cut short ends at the cut, another run drawing on from there.
  return next_index_ < run_end_;
}

void GraphPreview::run(std::uint64_t first, std::vector<std::string> arguments) {
  std::string diagnostics;
  {
    platform::ChildOptions options;
    options.program = program_;
    options.arguments = std::move(arguments);
    options.capture_stdout = true;
    options.capture_stderr = true;
    const auto spawned = std::chrono::steady_clock::now();
    bool first_frame = true, waited = false;
    auto since = spawned;
    auto child = platform::ChildProcess::spawn(options);
    if (!child.ok()) {
      std::lock_guard lock(mutex_);
      failure_ = "the export's graph could not be started: " + text_of_error(child.error());
      running_ = false;
      changed_.notify_all();
      return;
    }
    fs::UniqueFd out = child->take_stdout(), err = child->take_stderr();
    {
      std::lock_guard lock(mutex_);
      pid_ = child->pid();
      if (stopping_) (void)platform::kill_process_group(pid_);
    }
    const std::size_t frame_bytes = std::size_t(width_) * height_ * 4;
    std::vector<std::uint8_t> pixels(frame_bytes);
    std::size_t filled = 0;
    char scratch[4096];
    for (bool open = true; open;) {
      pollfd fds[2] = {{out.get(), POLLIN, 0}, {err.get(), POLLIN, 0}};
      if (::poll(fds, err.valid() ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (err.valid() && (fds[1].revents & (POLLIN | POLLHUP))) {
        const ssize_t n = ::read(err.get(), scratch, sizeof scratch);
        if (n > 0) keep_tail(diagnostics, scratch, std::size_t(n));
        else if (n == 0 || errno != EINTR) err.reset();
      }
      if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(out.get(), pixels.data() + filled, frame_bytes - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      filled += std::size_t(n);
      if (filled < frame_bytes) continue;
      FrameTiming timing;
      if (first_frame) timing.started_us = microseconds_since(spawned);
      else if (!waited) timing.drawn_us = microseconds_since(since);
      first_frame = false;
      open = deliver(pixels, timing, waited);
      since = std::chrono::steady_clock::now();
      pixels.assign(frame_bytes, 0);
      filled = 0;
    }
    // Its last words, once its frames have ended.
    for (ssize_t n; err.valid() && (n = ::read(err.get(), scratch, sizeof scratch)) > 0;)
      keep_tail(diagnostics, scratch, std::size_t(n));
    std::lock_guard lock(mutex_);
    (void)child->kill_group();
    // The process is reaped below: its id is no one's to signal from now.
    pid_ = -1;
  }
  std::lock_guard lock(mutex_);
  if (!stopping_ && next_index_ < run_end_)
    failure_ = diagnostics.empty() ? "the export's graph ended at frame " + std::to_string(next_index_) +
                                         " of a run from frame " + std::to_string(first)
                                   : diagnostics;
  running_ = false;
  changed_.notify_all();
}

}  // namespace vexlo::nle::export_render
