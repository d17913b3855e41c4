#pragma once
// The editor's preview drawn by the export's own compositor at the
// preview's size: the same plan, the same kernels and the same frame
// composition, so what the editor shows is what the export will write.
// The plan, the compositor and its decoders stay open while the document,
// the sequence and the size stay the same, so a scrub or a play onward
// decodes on from the last frame instead of opening the files again.
// Text overlays, which the export burns over its frames from its subtitle
// file, are burnt over the preview's played frames by the same filter from
// the same lines; a document with text is exported through the Compatible
// graph (the compositor draws no text), so its paused frames are that
// graph's, the export's own picture.
//
// After a frame the page asks for while playing (one at the start of a frame
// of the sequence's rate), the frames after it are drawn ahead on an owned
// thread into a small queue, so playing on from it is answered at once. An
// ask for any other frame stops the drawing ahead first; every frame is
// drawn by the same compositor either way. A paused ask (a jump, a rest)
// draws nothing ahead: the next ask is most often another jump, which would
// wait for the frame under way, and the frames ahead would take the
// processors that jump needs. The proxies' stand-in for a paused frame of
// a document the compositor refuses is drawn by that thread, and it draws
// on from there: its exact frame is the graph's, on the other renderer,
// and playing from the pause reads on from the stand-in's frames.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vexlo/core/json.h"
#include "vexlo/core/result.h"
#include "vexlo/core/thread_group.h"
#include "vexlo/nle/export/render/frame_compositor.h"

namespace vexlo::media {
class LightCopies;
}

namespace vexlo::nle::export_render {

struct CompositorExportPlan;
class PreviewTextFilters;

// The widest and tallest preview frame drawn; a larger ask is refused.
inline constexpr std::uint32_t kPreviewFrameLimit = 3840;
// Frames drawn ahead of the one playing.
inline constexpr std::size_t kPreviewFramesAhead = 4;

// Where the preview reads its primary videos: the sources themselves
// (exact, for a resting playhead and playback) or the package's proxies
// (for a scrubbing frame, refined from the sources once the playhead rests).
// A proxy keeps a key frame every 60 pictures, so the scrubbing renderer
// makes a light copy of it (a key frame every 10) and reads that once whole:
// a jump then decodes at most ten small pictures.
enum class PreviewSource { Original, Proxy };

// Whether the page asks while playing (the frames after are drawn ahead) or
// paused (only the frame asked is drawn).
enum class PreviewPace { Paused, Playing };

// The refusal of a proxy frame for a document with no proxy made yet.
inline constexpr const char* kPreviewNoLightCopy = "NLE_PREVIEW_NO_LIGHT_COPY";
// The refusal of a frame whose source file is gone (the page shows its
// offline picture, not the frame before).
inline constexpr const char* kPreviewSourceMissing = "NLE_PREVIEW_SOURCE_MISSING";
// The answer to a frame asked while playing that is not drawn by the time
// it is due: the page shows its own simplified picture with the mark for it
// and asks the next one, while the drawing goes on ahead of the playhead.
inline constexpr const char* kPreviewLate = "NLE_PREVIEW_LATE";
// The answer to a paused ask that a newer one to the same renderer replaced
// before its frame was drawn: the person has moved on (a jump, an edit, playing
// started), and drawing it would only make the newer one wait.
inline constexpr const char* kPreviewSuperseded = "NLE_PREVIEW_SUPERSEDED";

class PreviewFrameRenderer {
 public:
  // `copies`: the program's store of light copies, shared with the pages'
  // still pictures of the same proxies (the scrubbing renderer keeps a store
  // of its own when none is given).
  explicit PreviewFrameRenderer(PreviewSource source = PreviewSource::Original,
                                std::shared_ptr<media::LightCopies> copies = nullptr);
  ~PreviewFrameRenderer();
  PreviewFrameRenderer(const PreviewFrameRenderer&) = delete;
  PreviewFrameRenderer& operator=(const PreviewFrameRenderer&) = delete;

  // The frame at `time_us` of the sequence, width × height BGRA. Refused
  // with the export's own refusal where the export could not draw it.
  // `package_root` is the project's package, where its proxies are kept.
  // The proxies' renderer draws a played frame of a document the compositor
  // refuses from the nearest document it draws (every clip's time through
  // its speed, cross-dissolves and fades through a colour as fades of the
  // clips' opacity, other transitions as cuts), read
  // from the sources where no proxy is made yet: `nearest` then says so, and
  // the page marks the frame as the light one. A paused frame of such a
  // document is answered the same way at once, as the stand-in the page
  // shows marked as drawing until the exact renderer's frame (the graph's)
  // replaces it.
  Result<BgraFrame> render(const json::Value& document, std::string_view sequence_id, std::uint64_t time_us,
                           std::uint32_t width, std::uint32_t height, std::string_view package_root = {},
                           PreviewPace pace = PreviewPace::Paused, bool* nearest = nullptr);

  // Ends the drawing for good: the ask under way answered (a paused one
  // waiting on the graph gives way at once), the drawing ahead stopped, and
  // the open document's graph runs ended, their processes killed; every
  // later ask is refused. The program's end closes the renderers before it
  // joins the threads that ask. Idempotent.
  void close();

  // Frames the last asks found drawn ahead (for tests and the bench).
  std::uint64_t frames_taken_ahead() const;
  // Asks answered kPreviewSuperseded (for tests and the bench).
  std::uint64_t asks_superseded() const;
  // Text filters made for open documents, not found kept (for tests).
  std::uint64_t text_filters_made() const;
  // Documents opened for drawing, each with its plan and decoders (for tests).
  std::uint64_t documents_opened() const;

 private:
  struct Open;
  struct Drawn {
    std::uint64_t time_us = 0;
    BgraFrame frame;
    PreviewPace pace = PreviewPace::Playing;
  };
  // The document opened for drawing: by the compositor on the plan (or
  // the one given), else by the Compatible route's graph.
  Result<std::unique_ptr<Open>> open_document(const json::Value& document, std::string_view sequence_id,
                                              std::uint32_t width, std::uint32_t height, std::string key,
                                              std::optional<CompositorExportPlan> plan,
                                              const std::map<std::string, std::string>& copies,
                                              const std::map<std::string, std::string>& with_alpha);
  // What the proxies' renderer reads a document from: the light copies,
  // and the plan of a document not open yet (the nearest document's for
  // one the compositor refuses).
  struct LightInputs;
  Status light_inputs(std::unique_lock<std::mutex>& lock, const json::Value& document, std::string_view sequence_id,
                      const std::string& document_key, const std::string& drawn_key, std::string_view package_root,
                      PreviewPace pace, LightInputs& in);
  // The open document given the text overlays of `document`, whose drawing
  // beneath them (`drawn_key`) is the open one's; false where it is not.
  bool retext_open(std::unique_lock<std::mutex>& lock, const json::Value& document, std::string_view sequence_id,
                   const std::string& drawn_key, std::string key, bool nearest, PreviewPace pace);
  Result<BgraFrame> draw(std::uint64_t time_us, PreviewPace pace = PreviewPace::Playing, std::uint64_t ticket = 0);
  Result<BgraFrame> draw_asked(std::unique_lock<std::mutex>& lock, std::uint64_t time_us, PreviewPace pace,
                               std::uint64_t ticket);
  Result<BgraFrame> paused_nearest(std::unique_lock<std::mutex>& lock, std::uint64_t time_us, std::uint64_t ticket);
  Result<BgraFrame> render_turn(const json::Value& document, std::string_view sequence_id, std::uint64_t time_us,
                                std::uint32_t width, std::uint32_t height, std::string_view package_root,
                                PreviewPace pace, bool* nearest, std::uint64_t ticket);
  // Stops the drawing ahead and forgets the open document and its last frame.
  void close_open(std::unique_lock<std::mutex>& lock);
  std::optional<BgraFrame> take_ahead(std::unique_lock<std::mutex>& lock, std::uint64_t time_us);
  void start_ahead(std::uint64_t from_us);
  void stop_ahead(std::unique_lock<std::mutex>& lock);
  void draw_ahead();

  const PreviewSource source_;
  // The proxies' light copies (the scrubbing renderer's only), looked in on
  // at each ask.
  std::shared_ptr<media::LightCopies> light_copies_;
  // One ask at a time, held for its whole answer: an ask waits on `changed_`
  // (for the drawing ahead to stop, or for its frame), and another ask let
  // in meanwhile could start the drawing ahead again and leave the first
  // waiting for a stop no one asks for any more. Taken before `mutex_`; the
  // thread drawing ahead takes `mutex_` only. While a graph is open (whose
  // paused frame may take seconds), a played ask waits for it a frame's
  // time at most and is answered late then.
  std::timed_mutex ask_mutex_;
  // The number of the newest ask let in: a paused ask whose turn comes
  // after a newer one arrived is answered kPreviewSuperseded without
  // drawing, and one waiting on the graph gives way the same.
  std::atomic<std::uint64_t> newest_ask_{0};
  std::atomic<std::uint64_t> superseded_{0};
  std::atomic<bool> graph_open_{false};
  std::atomic<bool> closed_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::unique_ptr<Open> open_;
  // The last document the proxies' renderer found the compositor draws with
  // no copy made of its videos yet (its paused frames are the exact ones).
  std::string drawable_without_copy_;
  // The frame last answered, so the same ask again costs a copy.
  std::optional<Drawn> last_;
  std::deque<Drawn> ahead_;
  std::uint64_t next_ahead_us_ = 0;
  bool ahead_running_ = false;
  bool ahead_stop_ = false;
  bool ahead_failed_ = false;
  // A paused ask moved the drawing ahead to its own time while a frame was
  // under way: that frame is not kept.
  bool ahead_moved_ = false;
  // The thread is drawing a frame (the compositor is its own till then).
  bool ahead_drawing_ = false;
  // Why the thread's last frame could not be drawn.
  std::optional<Error> ahead_error_;
  std::uint64_t taken_ahead_ = 0;
  std::uint64_t opened_ = 0;
  // The text filters open documents were given, kept for the next ones:
  // opened only by an ask, with the document before closed.
  std::unique_ptr<PreviewTextFilters> text_filters_;
  ThreadGroup threads_{"nle-preview-ahead"};
};

}  // namespace vexlo::nle::export_render
