// The played frames of a graph too slow for one run to keep up with
// (graph_preview.h): drawn by runs of consecutive stretches side by side,
// each a GraphPreview of its own running one played run over its stretch
// alone, with the document, the plan's inputs and the files they read
// (the subtitle file, the fonts) shared with the preview that owns them.
#include <algorithm>
#include <chrono>

#include "graph_preview.h"
#include "preview_scratch.h"
#include "vexlo/nle/export/render/preview_renderer.h"

namespace vexlo::nle::export_render {

namespace {

// A graph a played run measured taking longer than a frame's time for each
// frame plays by stretches: one run of it falls further behind with every
// frame. One a little faster keeps up by its queue.
// Measured by paused runs alone, before any play, a graph is taken to need
// stretches from three fifths of a frame's time on: a played run shares the
// processors with the page's own painting and the sound, and took half as
// long again a frame as the paused runs before it (17 to 21 ms beside 11 to
// 15 on the presentation bench at 60 fps), enough to leave one run behind
// before the stretches were started.
constexpr std::uint64_t kPlayedShareOfFrame = 1, kPlayedShareTaken = 1;
constexpr std::uint64_t kPausedShareOfFrame = 5, kPausedShareTaken = 3;
// The most stretch runs going at once: each queues up to its room of
// frames (34 MB at the preview's usual size), and more of them than the
// processors can run side by side only slow one another down.
constexpr std::size_t kMostStretches = 5;
// The runs of stretches cut short that may go beside those.
constexpr std::size_t kMostSplits = 2;
// How long a paused frame is rested on before the runs a play from it
// takes its frames from are started: a person clicking from frame to frame
// asks the next one sooner, whose own run then has the processors alone
// (started 150 ms on, they slowed the next paused frame by a fifth).
constexpr std::chrono::milliseconds kPrepareAfter{500};

}  // namespace

bool GraphPreview::wants_stretches() const {
  if (frame_us_ > 0) return frame_us_ * fps_ * kPlayedShareOfFrame > kPlayedShareTaken * 1'000'000u;
  return paused_frame_us_ > 0 && paused_frame_us_ * fps_ * kPausedShareOfFrame > kPausedShareTaken * 1'000'000u;
}

// Half a second of frames, and no fewer than a run queues: a run drawing a
// frame in up to five frames' time still brings every frame of its stretch
// in time from the ones it queued before the playhead came and those it
// draws while the playhead passes them.
std::uint64_t GraphPreview::stretch_frames() const {
  return std::max<std::uint64_t>(fps_ / 2, played_room_);
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> GraphPreview::stretches() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const Stretch& s : stretches_) out.emplace_back(s.first, s.end);
  return out;
}

std::uint64_t GraphPreview::stretch_runs_started() const {
  std::lock_guard lock(mutex_);
  return stretch_runs_;
}

void GraphPreview::take_frame_time(std::uint64_t frame_us) {
  std::lock_guard lock(mutex_);
  frame_us_ = frame_us;
}

std::uint64_t GraphPreview::stretch_length() const {
  std::lock_guard lock(mutex_);
  return stretch_frames();
}

Status GraphPreview::add_stretch(std::uint64_t first, std::uint64_t end) {
  return insert_stretch(stretches_.size(), first, end);
}

Status GraphPreview::insert_stretch(std::size_t at, std::uint64_t first, std::uint64_t end) {
  // A closed preview starts no run: close ends only the runs it finds.
  if (closing_) return make_error(kPreviewGraphFailed, "the preview was closed");
  std::unique_ptr<GraphPreview> run(new GraphPreview());
  run->width_ = width_;
  run->height_ = height_;
  run->fps_ = fps_;
  run->frame_count_ = frame_count_;
  run->program_ = program_;
  run->document_ = document_;
  run->inputs_ = inputs_;
  run->subtitles_ = subtitles_;
  run->fonts_ = fonts_;
  run->fonts_dir_ = fonts_dir_;
  run->played_room_ = played_room_;
  {
    std::unique_lock lock(run->mutex_);
    VX_TRY(run->start(lock, first, false, end));
  }
  stretches_.insert(stretches_.begin() + static_cast<std::ptrdiff_t>(at), Stretch{first, end, std::move(run)});
  ++stretch_runs_;
  return {};
}

// A run started ahead measures its own frames as it draws them; where they
// hold more than the ones its lead was worked out from (a motion template
// coming in), it cannot draw the last ones of its stretch by their time,
// however soon the playhead takes the ones before. Those are given a run
// of their own, started now, the first run ending where they begin.
void GraphPreview::split_late_stretches(std::uint64_t wanted) {
  const double frame_time = 1e6 / fps_;
  for (std::size_t i = 0; i < stretches_.size() && stretches_.size() < kMostStretches + kMostSplits; ++i) {
    Stretch& s = stretches_[i];
    std::unique_lock lock(s.run->mutex_);
    const double frame_us = double(s.run->frame_us_);
    const std::uint64_t next = s.run->next_index_;
    // A run to the end is cut into stretches where it falls behind
    // (played_stretches); a piece shorter than half a stretch is not worth
    // a run's start.
    const bool stretch = s.end - s.first <= 2 * stretch_frames();
    if (!stretch || !s.run->running_ || frame_us <= frame_time || next < wanted || next >= s.end) continue;
    // Frame n is drawn (n - next + 1) frames' time on and due (n - wanted)
    // of the playhead's: the last it draws in time, with two to spare; and
    // no sooner than a run started now has its first frame.
    const double last = ((double(next) - 1) * frame_us - double(wanted) * frame_time) / (frame_us - frame_time);
    const double starting = double(planned_start_us(played_start_us())) / frame_time;
    const std::uint64_t cut = static_cast<std::uint64_t>(std::max(last - 2, double(wanted) + starting)) + 1;
    if (cut <= next || cut + stretch_frames() / 2 > s.end) continue;
    s.run->run_end_ = cut;
    const std::uint64_t end = s.end;
    s.end = cut;
    lock.unlock();
    if (!insert_stretch(i + 1, cut, end).ok()) return;
  }
}

bool GraphPreview::stretches_play(std::uint64_t wanted, std::uint64_t lead) const {
  const Stretch& first = stretches_.front();
  // Started ahead of the playhead, the playhead coming.
  if (wanted < first.first) return wanted + 2 * lead >= first.first;
  // A run prepared while paused is played from while its queue holds the
  // frame: a play from elsewhere starts one of its own.
  std::lock_guard lock(first.run->mutex_);
  const std::uint64_t at = first.run->queue_.empty() ? first.run->next_index_ : first.run->queue_.front().index;
  return first.run->first_taken_ || wanted < at + played_room_;
}

Result<BgraFrame> GraphPreview::played_stretches(std::uint64_t wanted, std::uint64_t wait_us,
                                                 std::optional<std::uint64_t> from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(wait_us);
  // The stretches the playhead passed are done with; what their runs
  // measured is what the next ones are started ahead by.
  while (!stretches_.empty() && stretches_.front().end <= wanted) {
    GraphPreview& done = *stretches_.front().run;
    {
      std::lock_guard lock(done.mutex_);
      if (done.first_delivered_ && done.start_us_ > 0) start_us_ = done.start_us_;
      if (done.frame_us_ > 0) frame_us_ = done.frame_us_;
    }
    stretches_.pop_front();
  }
  const std::uint64_t lead = played_lead(lead_inputs(wanted));
  // A playhead far before them (a jump back while playing) plays from a
  // new start.
  if (!stretches_.empty() && stretches_.front().first > wanted + 2 * lead) stretches_.clear();
  // A run to the end (one prepared while paused for a graph that seemed to
  // keep up) measured too slow since plays on until where its frames fall
  // behind, stretches from there on.
  if (!stretches_.empty() && wants_stretches() && stretches_.back().end == frame_count_ &&
      stretches_.back().end - stretches_.back().first > stretch_frames()) {
    Stretch& last = stretches_.back();
    std::lock_guard lock(last.run->mutex_);
    last.end = std::min(frame_count_, std::max({last.run->next_index_, wanted + lead, last.first + 1}));
    last.run->run_end_ = last.end;
  }
  // Each stretch's run is started once the playhead is its lead from it.
  std::uint64_t next = !stretches_.empty() ? stretches_.back().end
                       : from              ? std::min(*from, frame_count_ - 1)
                                           : std::min(wanted + lead, frame_count_ - 1);
  while (next < frame_count_ && stretches_.size() < kMostStretches && (stretches_.empty() || next <= wanted + lead)) {
    const std::uint64_t end = wants_stretches() ? std::min(next + stretch_frames(), frame_count_) : frame_count_;
    VX_TRY(add_stretch(next, end));
    next = end;
  }
  split_late_stretches(wanted);
  // What the stretches' runs measured is what the next runs are started
  // ahead by, as a run of this preview's own would have measured it: the
  // slowest frames of any of them, as the runs ahead drawing frames that
  // hold more (a motion template coming in) measure them before the
  // playhead reaches them.
  std::uint64_t slowest = 0;
  Stretch* playing = nullptr;
  for (Stretch& s : stretches_) {
    std::lock_guard lock(s.run->mutex_);
    slowest = std::max(slowest, s.run->frame_us_);
    if (wanted < s.first || wanted >= s.end) continue;
    if (s.run->first_delivered_ && s.run->start_us_ > 0) start_us_ = s.run->start_us_;
    s.run->first_taken_ = true;
    playing = &s;
  }
  if (slowest > 0) frame_us_ = slowest;
  if (playing) return playing->run->stretch_frame(wanted, deadline);
  return make_error(kPreviewLate, "frame " + std::to_string(wanted) + " was not drawn by the time it was due");
}

Result<BgraFrame> GraphPreview::stretch_frame(std::uint64_t wanted, std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  return wait_frame(lock, wanted, deadline);
}

Result<BgraFrame> GraphPreview::wait_frame(std::unique_lock<std::mutex>& lock, std::uint64_t wanted,
                                           std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    if (std::optional<BgraFrame> frame = take(wanted)) return std::move(*frame);
    if (closing_) return make_error(kPreviewGraphFailed, "the preview was closed");
    if (!running_ && !failure_.empty()) return make_error(kPreviewGraphFailed, failure_);
    const std::uint64_t at = queue_.empty() ? next_index_ : queue_.front().index;
    if (!running_ || at > wanted) break;
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      if (std::optional<BgraFrame> frame = take(wanted)) return std::move(*frame);
      break;
    }
  }
  return make_error(kPreviewLate, "frame " + std::to_string(wanted) + " was not drawn by the time it was due");
}

// Run on a thread of the preview's own after a paused frame was answered,
// so that the answer never waits for these runs' plans: the stretches from
// the paused frame on that a play from it reaches before a run started at
// Space would have its first frame. Left alone while the newest paused ask
// is another (a person stepping on, a jump) or the runs are going already.
void GraphPreview::prepare_stretches(std::uint64_t from, std::uint64_t ask) {
  std::unique_lock lock(mutex_);
  // A person stepping on or clicking again asks within this: the runs are
  // started for the frame they rest on, not for each one passed.
  if (changed_.wait_for(lock, kPrepareAfter, [&] { return closing_ || asks_ != ask; })) return;
  if (!stretches_.empty() && stretches_.front().first == from) return;
  stretches_.clear();
  const std::uint64_t lead = played_lead(lead_inputs(from));
  for (std::uint64_t next = from; next < frame_count_ && stretches_.size() < kMostStretches && next <= from + lead;) {
    // A graph that keeps up plays by one run to the end.
    const std::uint64_t end = wants_stretches() ? std::min(next + stretch_frames(), frame_count_) : frame_count_;
    if (!add_stretch(next, end).ok()) {
      stretches_.clear();
      return;
    }
    next = end;
  }
}

}  // namespace vexlo::nle::export_render
