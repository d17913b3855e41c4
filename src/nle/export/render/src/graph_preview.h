#pragma once
// The editor's preview of a document the compositor refuses (a transition,
// a retimed clip, a keyed transform, a layer kind it does not draw): the
// Compatible export's own plan, made with the export's inputs (its
// background image, its subtitle file of cursor, captions and text, its
// fonts) at the preview's size, run by FFmpeg, so the preview and the
// export come from one plan.
//
// A run reads each clip's footage from a few frames before the frame it is
// started for (the plan's own reading ahead), and draws its frames in order
// from there, so one run stays open between asks: a frame at or after the
// one it is at is read on to, and the few frames after the one asked are
// read ahead into a small queue (then the run waits on its pipe, costing
// nothing), so playing on from a frame finds the next ones drawn already.
// A frame before those, or far after, starts a run of its own. A run for a
// paused frame draws only the few frames a paused ask reads on to: its plan
// leaves out the clips that show in none of them, and its decoders work on
// one thread each, so that a jump costs the frame it shows and little else.
//
// A played frame is not waited for past its time: one the run has not
// drawn by then is answered late (the page shows its simplified picture for
// it), and a run behind the playhead that will not catch up, a paused run
// about to end, or none, is started again ahead of it (played_lead below):
// by as many frames as the playhead passes while a played run starts, as
// the last one was measured, and for a graph slower than the frame rate by
// as many more as it fills its queue in meanwhile, so that the frames it
// draws are there when they are due.
//
// A graph that takes most of a frame's time or more for each frame (a
// motion template's 1080p master under a presentation's card, on a 60 fps
// sequence) never keeps up by one run, however far ahead it starts: it
// falls further behind with every frame. Its played frames are drawn by
// several runs at once instead, each on a stretch of consecutive frames
// of its own (graph_stretches.cpp): the run of each stretch is started a
// lead ahead of it, so that it has started and queued its first frames by
// the time the playhead reaches it, and the runs side by side draw as many
// frames a second between them as the playhead passes. Each is the
// export's own plan for those frames, as a single run's are. While paused
// on such a document, the runs of the stretches from the paused frame on
// are started at once, so that playing from there finds its first frames
// drawn; on any other document, the one run to the end a play from there
// reads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/nle/export/plan/export_plan.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::nle::export_render {

using vexlo::nle::export_plan::ExportPlanInputs;

class ScratchFile;
class PreviewFonts;

// A frame the graph could not draw.
inline constexpr const char* kPreviewGraphFailed = "NLE_PREVIEW_GRAPH";
// Frames read ahead of the one asked.
inline constexpr std::size_t kGraphFramesAhead = 4;

// What a played run's lead is worked out from, as measured of the runs
// before.
struct PlayedLeadInputs {
  std::uint32_t fps = 30;
  // A played run's time from its start to its first frame.
  std::uint64_t start_us = 0;
  // Its time for each frame after the first; 0 while none was measured.
  std::uint64_t frame_us = 0;
  // The frames its queue holds.
  std::size_t room = kGraphFramesAhead;
  // The frames from the playhead to the sequence's end.
  std::uint64_t remaining = 0;
  // The frames of a stretch, when the played frames are drawn by stretches;
  // 0 while one run draws them.
  std::uint64_t stretch = 0;
};

// How many frames ahead of the playhead a played run is started: the
// frames the playhead passes while it starts, with half as long again and
// kGraphFramesAhead frames to spare (a start that comes later than its
// lead leaves the run behind for good, a second start lost; one that comes
// sooner costs a frame for each frame of lead); for a graph slower than
// the frame rate, as many more as the playhead passes while it fills its
// queue (at most twice the queue), which it then plays from for longer
// than it took; for a stretch's run, far enough that it draws the
// stretch's last frame by its time after the start-up (a graph that got
// slower where the frames hold more left the last few frames of each
// stretch late); and near the end, no further than lets it draw every
// frame from there to the end in time.
std::uint64_t played_lead(const PlayedLeadInputs& in);

// A played run's start-up as the runs started ahead plan for it: half as
// long again as measured, since one start that comes later than planned
// leaves its run behind for good.
std::uint64_t planned_start_us(std::uint64_t measured_us);

// Whether a played run `behind` frames behind the playhead, drawing a
// frame every `frame_us`, reaches the playhead before a run started anew
// `lead` frames ahead would: a graph faster than the frame rate catches up
// a late start, where a new run would start over.
bool catches_up(std::uint64_t behind, std::uint64_t frame_us, std::uint32_t fps, std::uint64_t lead);

class GraphPreview {
 public:
  // Refused with the plan's own refusal where the Compatible export would
  // refuse the document too.
  static Result<std::unique_ptr<GraphPreview>> open(const json::Value& document, std::string_view sequence_id,
                                                    std::uint32_t width, std::uint32_t height);
  // Closes the preview (close below) and joins its threads.
  ~GraphPreview();
  GraphPreview(const GraphPreview&) = delete;
  GraphPreview& operator=(const GraphPreview&) = delete;

  // The frame at `time_us` of the sequence (the last for a time past its
  // end), width × height BGRA. A paused frame far past the run's starts a
  // run of its own and is waited for, until `wanted` says a newer ask
  // replaced it (answered kPreviewSuperseded then, the run left going for
  // that ask to read on from or stop). A played frame is waited for
  // `played_wait_us` at most, and answered kPreviewLate then.
  Result<BgraFrame> frame(std::uint64_t time_us, bool paused = true, std::uint64_t played_wait_us = 40'000,
                          const std::function<bool()>& wanted = {});

  // Ends every run, its own and its stretches' (each run's process group
  // killed, its thread gone), and answers every ask waiting on one at once;
  // later asks are refused and start no run. The program's end closes the
  // preview before it joins the threads that ask: a run prepared for a play
  // that never comes would otherwise draw on, and an ask wait on it, while
  // the program waits for that ask.
  void close();
  // The runs going, this preview's own and its stretches' (for tests).
  std::size_t runs_going() const;

  // Times the graph was started from a frame, and the frame the last run
  // was started from (for tests and the bench).
  std::uint64_t runs_started() const;
  std::uint64_t last_run_from() const;
  // The stretches whose runs are going, as [first, end) frame ranges in
  // play order; empty while one run draws the played frames (for tests and
  // the bench).
  std::vector<std::pair<std::uint64_t, std::uint64_t>> stretches() const;
  // Runs of stretches started, the ones started while paused among them.
  std::uint64_t stretch_runs_started() const;
  // The time a played frame takes, as if a played run had measured it (for
  // tests and the bench, which hold a graph to a pace it cannot keep).
  void take_frame_time(std::uint64_t frame_us);
  // The frames of a stretch.
  std::uint64_t stretch_length() const;
  // What the next played run's lead is worked out from, at the playhead
  // at `wanted` (for tests and the bench).
  PlayedLeadInputs played_lead_inputs(std::uint64_t wanted) const;

 private:
  GraphPreview() = default;
  struct Queued {
    std::uint64_t index = 0;
    std::vector<std::uint8_t> pixels;
  };
  // `paused`: a run for a paused frame, which draws a few frames from it;
  // a played one draws up to `until` (0: to the end).
  Status start(std::unique_lock<std::mutex>& lock, std::uint64_t first, bool paused, std::uint64_t until = 0);
  Result<BgraFrame> played(std::unique_lock<std::mutex>& lock, std::uint64_t wanted, std::uint64_t wait_us);
  // The stretches (graph_stretches.cpp): whether the graph is too slow for
  // one run to keep up, as measured; the played frame from the stretch
  // holding it; the stretches from a paused frame started ahead of a play.
  bool wants_stretches() const;
  // `from`: where the first stretch starts when none is going (a lead
  // ahead of the playhead unless given).
  Result<BgraFrame> played_stretches(std::uint64_t wanted, std::uint64_t wait_us,
                                     std::optional<std::uint64_t> from = std::nullopt);
  // Whether the stretches going are the ones to play `wanted` from.
  bool stretches_play(std::uint64_t wanted, std::uint64_t lead) const;
  // `ask`: the count of asks when the paused frame was answered.
  void prepare_stretches(std::uint64_t from, std::uint64_t ask);
  Status add_stretch(std::uint64_t first, std::uint64_t end);
  Status insert_stretch(std::size_t at, std::uint64_t first, std::uint64_t end);
  // Gives the frames a stretch's run will not draw by their time, as it
  // measured them, a run of their own.
  void split_late_stretches(std::uint64_t wanted);
  // The frame `wanted` of this stretch's run, waited for until `deadline`.
  Result<BgraFrame> stretch_frame(std::uint64_t wanted, std::chrono::steady_clock::time_point deadline);
  Result<BgraFrame> wait_frame(std::unique_lock<std::mutex>& lock, std::uint64_t wanted,
                               std::chrono::steady_clock::time_point deadline);
  std::uint64_t stretch_frames() const;
  PlayedLeadInputs lead_inputs(std::uint64_t wanted) const;
  // Drops the frames before `wanted`; the frame itself when it is queued.
  std::optional<BgraFrame> take(std::uint64_t wanted);
  void stop(std::unique_lock<std::mutex>& lock);
  // Kills the run's process and the stretches' runs' processes without
  // waiting for any of them (stop and the stretches' ends wait after).
  void end_runs(std::unique_lock<std::mutex>& lock);
  void end_own_run();
  void run(std::uint64_t first, std::vector<std::string> arguments);
  // A frame's timing as its run read it: the time from the run's start to
  // its first frame, with that frame; the time the graph took for any
  // later one, unless the run waited for room before it (the graph then
  // went on drawing meanwhile).
  struct FrameTiming {
    std::optional<std::uint64_t> started_us;
    std::optional<std::uint64_t> drawn_us;
  };
  // Waits for room in the queue; false once the run is to stop. `waited`:
  // whether there was none at first.
  bool deliver(std::vector<std::uint8_t>& pixels, FrameTiming timing, bool& waited);
  // The start-up the next played run is taken to need.
  std::uint64_t played_start_us() const;

  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t fps_ = 30;
  std::uint64_t frame_count_ = 1;
  std::string program_;
  // The document as the export plans it, and its inputs but the time the
  // footage is read from, which each run sets.
  json::Value document_;
  ExportPlanInputs inputs_;
  // What the graph reads when each run starts.
  std::shared_ptr<ScratchFile> subtitles_;
  std::shared_ptr<PreviewFonts> fonts_;
  std::unique_ptr<ScratchFile> script_;
  std::string fonts_dir_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  bool stopping_ = false;
  int pid_ = -1;
  // The index of the next frame the run will hand over, and of the frame
  // after its last.
  std::uint64_t next_index_ = 0;
  std::uint64_t run_end_ = 0;
  bool paused_run_ = false;
  // The frames a played run may queue ahead of the playhead.
  std::size_t played_room_ = kGraphFramesAhead;
  std::deque<Queued> queue_;
  // Why the last run ended before its last frame; empty while none did.
  std::string failure_;
  std::uint64_t runs_ = 0;
  // How long the last played run took from its start to its first frame,
  // which a played run is started that much ahead of the playhead for; 0
  // while none was measured.
  std::uint64_t start_us_ = 0;
  // The same of the last paused run.
  std::uint64_t paused_start_us_ = 0;
  // The time a frame took the last played run measured, 0 while none was;
  // and the current run's frames measured so far, with their time.
  std::uint64_t frame_us_ = 0;
  std::uint64_t run_frames_timed_ = 0, run_drawn_us_ = 0;
  // The time a frame took the last paused run, 0 while none was measured.
  std::uint64_t paused_frame_us_ = 0;
  std::uint64_t paused_frames_timed_ = 0, paused_drawn_us_ = 0;
  // The frame the last run was started from.
  std::uint64_t run_from_ = 0;
  // The runs of the stretches of played frames, in play order, each a
  // GraphPreview of its own drawing one played run.
  struct Stretch {
    std::uint64_t first = 0, end = 0;
    std::unique_ptr<GraphPreview> run;
  };
  std::deque<Stretch> stretches_;
  std::uint64_t stretch_runs_ = 0;
  // Frames asked so far: stretches are prepared for a paused frame only
  // while no other was asked since. Set once the preview is closed.
  std::uint64_t asks_ = 0;
  bool closing_ = false;
  // When the run was started, and whether it has handed over a frame yet.
  std::chrono::steady_clock::time_point run_started_;
  bool first_delivered_ = false;
  // A stretch's run a played frame was taken from.
  bool first_taken_ = false;
  ThreadGroup threads_{"nle-preview-graph"};
};

}  // namespace vexlo::nle::export_render
