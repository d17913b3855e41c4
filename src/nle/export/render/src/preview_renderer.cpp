#include "vexlo/nle/export/render/preview_renderer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include "vexlo/nle/export/render/export_plan.h"
#include "vexlo/nle/export/render/export_worker.h"
#include "vexlo/nle/export/render/route_admission.h"
#include "vexlo/nle/document/lenient_route_records.h"
#include "vexlo/media/light_copy.h"

#include "graph_preview.h"
#include "preview_light.h"
#include "preview_nearest.h"
#include "preview_sources.h"
#include "preview_text.h"

namespace vexlo::nle::export_render {

namespace {

Error preview_error(std::string message) { return make_error("NLE_PREVIEW_FRAME", std::move(message)); }

// How often a paused ask waiting for the frame drawn ahead looks whether a
// newer ask replaced it.
constexpr std::chrono::milliseconds kNewerAskLook{10};

Error superseded(std::atomic<std::uint64_t>& count, std::uint64_t time_us) {
  ++count;
  return make_error(kPreviewSuperseded, "the frame at " + std::to_string(time_us) + " us was asked before a newer one");
}

// A sequence nothing was placed on yet (a new project, or one whose last
// clip was deleted) has no length, which no export is planned for; its
// frame is its background colour at every time, as the export draws a time
// with no clip on it. None for any other sequence.
std::optional<Result<BgraFrame>> empty_sequence_frame(const json::Value& document, std::string_view sequence_id,
                                                      std::uint32_t width, std::uint32_t height) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  if (!sequence) return std::nullopt;
  const SequenceSettings settings = lenient_sequence_settings(*sequence);
  if (settings.durationUs != 0 || settings.width == 0 || settings.height == 0) return std::nullopt;
  // A clip on a sequence of no length is a broken document, refused as the
  // export refuses it.
  for (const ListedTrack& track : lenient_listed_tracks(document, lenient_track_ids(*sequence)))
    if (track.clips && !track.clips->empty()) return std::nullopt;
  auto colour = parse_hex_color(settings.background.value_or("#000000"));
  if (!colour.ok()) return Result<BgraFrame>(colour.error());
  const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); };
  const std::uint8_t px[4] = {byte(colour->blue), byte(colour->green), byte(colour->red), 255};
  BgraFrame frame{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
  for (std::size_t i = 0; i < frame.pixels.size(); i += 4) std::copy(px, px + 4, frame.pixels.begin() + i);
  return Result<BgraFrame>(std::move(frame));
}

// What an open plan was made for: the document's whole text, the sequence
// and the size. Any edit makes a new plan.
std::string open_key(const json::Value& document, std::string_view sequence_id, std::uint32_t width,
                     std::uint32_t height) {
  return std::string(sequence_id) + '\n' + std::to_string(width) + 'x' + std::to_string(height) + '\n' +
         json::to_compact(document);
}

// What the proxies' renderer draws beneath the document's text overlays,
// as a key (drawn_beneath_text): a text placed, changed or undone leaves it
// as it was.
std::string drawn_key(const json::Value& document, std::string_view sequence_id, std::uint32_t width,
                      std::uint32_t height) {
  json::Value drawn = drawn_beneath_text(document);
  // Every edit counts the document's revision on, which draws nothing.
  if (drawn.is_object()) drawn.erase("revision");
  return open_key(drawn, sequence_id, width, height);
}

struct Rate {
  std::uint64_t numerator = 30, denominator = 1;
};

Rate sequence_rate(const json::Value& document, std::string_view sequence_id) {
  const json::Value* sequence = lenient_sequence(document, sequence_id);
  const std::optional<WrittenFrameRate> rate = sequence ? lenient_written_frame_rate(*sequence) : std::nullopt;
  if (!rate) return {};
  const std::uint64_t num = rate->numerator, den = rate->denominator;
  if (num == 0 || den == 0 || num > 1'000'000 || den > 1'000'000) return {};
  return {num, den};
}

// The page asks for frame k at floor(k × den × 10^6 / num) and reads a time
// back to its frame with one microsecond of bias; the frame after a time is
// found the same way.
std::uint64_t grid_us(std::uint64_t time_us, Rate r, int step) {
  const unsigned __int128 scale = static_cast<unsigned __int128>(r.denominator) * 1'000'000u;
  const unsigned __int128 frame = (static_cast<unsigned __int128>(time_us) + 1) * r.numerator / scale;
  return static_cast<std::uint64_t>((frame + step) * scale / r.numerator);
}

std::uint64_t next_frame_us(std::uint64_t time_us, Rate r) { return grid_us(time_us, r, 1); }

// Whether the time is where the page asks for a frame: its frame's start.
bool on_frame_grid(std::uint64_t time_us, Rate r) { return grid_us(time_us, r, 0) == time_us; }

}  // namespace

struct PreviewFrameRenderer::Open {
  std::string key;
  std::uint32_t width = 0, height = 0;
  Rate rate;
  CompositorExportPlan plan;
  std::unique_ptr<FrameCompositor> compositor;
  std::unique_ptr<ExportFrameComposer> composer;
  // The text overlays burnt over each composed frame; none without text.
  std::shared_ptr<platform::BgraFrameFilter> text;
  // A document the compositor refuses, drawn by the Compatible export's
  // graph instead (the plan, compositor and text above are then unused).
  std::unique_ptr<GraphPreview> graph;
  // A document with text overlays, which the export draws through that
  // graph (its compositor does not draw text): its paused frames are the
  // graph's, the export's own; its played ones the compositor's with the
  // text burnt over, which keep up with playing.
  std::unique_ptr<GraphPreview> paused_graph;
  // The plan is the nearest document's, for a document the compositor
  // refuses (preview_nearest.h): its played frames, and the stand-in of
  // its paused ones until the exact renderer's frame comes.
  bool nearest = false;
  // The proxies' renderer's: what the drawing beneath the text overlays
  // was opened for (the document without them, the size, the copies read).
  std::string drawn_key;
};

struct PreviewFrameRenderer::LightInputs {
  std::map<std::string, std::string> copies, with_alpha;
  std::optional<CompositorExportPlan> plan;
  bool nearest = false;
};

PreviewFrameRenderer::PreviewFrameRenderer(PreviewSource source, std::shared_ptr<media::LightCopies> copies)
    : source_(source), light_copies_(source != PreviewSource::Proxy ? nullptr
                                     : copies                       ? std::move(copies)
                                                                    : std::make_shared<media::LightCopies>()),
      text_filters_(std::make_unique<PreviewTextFilters>()) {}

PreviewFrameRenderer::~PreviewFrameRenderer() { close(); }

void PreviewFrameRenderer::close() {
  closed_ = true;
  // A paused ask waiting on the graph looks at this every few milliseconds
  // and gives way; a played one waits a frame's time at most.
  ++newest_ask_;
  std::unique_ptr<Open> open;
  {
    std::unique_lock ask(ask_mutex_);
    std::unique_lock lock(mutex_);
    stop_ahead(lock);
    open = std::move(open_);
    last_.reset();
  }
  // The graph's runs end with it, outside the lock, as no ask can reach it.
  open.reset();
  threads_.close();
}

std::uint64_t PreviewFrameRenderer::asks_superseded() const { return superseded_; }

std::uint64_t PreviewFrameRenderer::text_filters_made() const {
  std::lock_guard lock(mutex_);
  return text_filters_->made();
}

std::uint64_t PreviewFrameRenderer::documents_opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

std::uint64_t PreviewFrameRenderer::frames_taken_ahead() const {
  std::lock_guard lock(mutex_);
  return taken_ahead_;
}

// What the frames of a proxy preview are read from: the light copies of
// the document's videos, and its plan when it is not open yet.
Result<BgraFrame> PreviewFrameRenderer::render(const json::Value& document, std::string_view sequence_id,
                                               std::uint64_t time_us, std::uint32_t width, std::uint32_t height,
                                               std::string_view package_root, PreviewPace pace,
                                               bool* drawn_nearest) {
  if (width == 0 || height == 0 || width > kPreviewFrameLimit || height > kPreviewFrameLimit)
    return preview_error("preview frame size " + std::to_string(width) + "x" + std::to_string(height) +
                         " is outside 1.." + std::to_string(kPreviewFrameLimit));
  if (closed_) return preview_error("the preview is closed");
  const std::uint64_t ticket = ++newest_ask_;
  // Drawn at once, needing nothing opened; an older paused ask still
  // waiting gives way to it as to any newer one.
  if (auto empty = empty_sequence_frame(document, sequence_id, width, height)) {
    if (drawn_nearest) *drawn_nearest = false;
    return std::move(*empty);
  }
  std::unique_lock ask(ask_mutex_, std::defer_lock);
  if (pace == PreviewPace::Paused || !graph_open_) {
    ask.lock();
  } else if (!ask.try_lock_for(std::chrono::milliseconds(40))) {
    return make_error(kPreviewLate, "the frame asked before it is still being drawn");
  }
  // Asks queue while one is drawn (a paused graph frame may take a second);
  // of the paused ones, only the newest is still wanted. A played one is
  // drawn in its turn: the page asks those one after the other, each for
  // the frame it shows next.
  if (closed_) return preview_error("the preview is closed");
  if (pace == PreviewPace::Paused && newest_ask_ != ticket) return superseded(superseded_, time_us);
  auto answered = render_turn(document, sequence_id, time_us, width, height, package_root, pace, drawn_nearest, ticket);
  if (!answered.ok() && answered.error().code == kPreviewSuperseded) ++superseded_;
  return answered;
}

Result<BgraFrame> PreviewFrameRenderer::render_turn(const json::Value& document, std::string_view sequence_id,
                                                    std::uint64_t time_us, std::uint32_t width, std::uint32_t height,
                                                    std::string_view package_root, PreviewPace pace,
                                                    bool* drawn_nearest, std::uint64_t ticket) {
  std::unique_lock lock(mutex_);
  if (const std::optional<std::string> missing = missing_preview_source(document)) {
    // What is open reads the file still; a frame of it would no longer be
    // the export's.
    close_open(lock);
    return make_error(kPreviewSourceMissing, "the source file " + *missing + " is gone");
  }
  if (ahead_failed_) {
    // A decoder the thread left half-way is not trusted either.
    stop_ahead(lock);
    open_.reset();
    ahead_failed_ = false;
  }
  const std::string document_key = open_key(document, sequence_id, width, height);
  const std::string drawn_document =
      source_ == PreviewSource::Proxy ? drawn_key(document, sequence_id, width, height) : "";
  LightInputs in;
  if (source_ == PreviewSource::Proxy)
    VX_TRY(light_inputs(lock, document, sequence_id, document_key, drawn_document, package_root, pace, in));
  // A proxy or light copy made since the plan was opened is read from then on.
  std::string copies;
  for (const auto& [id, path] : in.copies) copies += '\n' + path;
  for (const auto& [id, path] : in.with_alpha) copies += "\n" + id + '=' + path;
  std::string key = document_key + copies;
  if ((!open_ || open_->key != key || open_->nearest != in.nearest) &&
      !retext_open(lock, document, sequence_id, drawn_document + copies, key, in.nearest, pace)) {
    close_open(lock);
    // A copy made since the nearest document was opened: it is planned again
    // (an open of the document itself would draw it by the graph).
    if (in.nearest && !in.plan) {
      VX_ASSIGN_OR_RETURN(in.plan, resolve_nearest_preview_plan(document, sequence_id));
    }
    VX_ASSIGN_OR_RETURN(open_, open_document(document, sequence_id, width, height, std::move(key), std::move(in.plan),
                                             in.copies, in.with_alpha));
    open_->nearest = in.nearest;
    if (source_ == PreviewSource::Proxy) open_->drawn_key = drawn_document + copies;
    ++opened_;
  }
  if (drawn_nearest) *drawn_nearest = open_->nearest;
  if (open_->nearest && pace == PreviewPace::Paused) {
    // A paused frame of a document the compositor refuses is the exact
    // renderer's (the graph's, which takes up to a second); the nearest
    // document's frame is the page's stand-in meanwhile, marked as drawing.
    if (last_ && last_->time_us == time_us) return last_->frame;
    VX_ASSIGN_OR_RETURN(BgraFrame frame, paused_nearest(lock, time_us, ticket));
    last_ = Drawn{time_us, frame, pace};
    return frame;
  }
  graph_open_ = open_->graph != nullptr || open_->paused_graph != nullptr;
  // A played frame stands for a paused ask only where both are drawn alike.
  const bool paused_apart = open_->paused_graph && pace == PreviewPace::Paused;
  if (last_ && last_->time_us == time_us && (!paused_apart || last_->pace == pace)) return last_->frame;
  std::optional<BgraFrame> frame;
  if (!paused_apart) frame = take_ahead(lock, time_us);
  if (!frame) {
    VX_ASSIGN_OR_RETURN(BgraFrame drawn, draw_asked(lock, time_us, pace, ticket));
    frame = std::move(drawn);
  }
  last_ = Drawn{time_us, *frame, pace};
  return std::move(*frame);
}

// A text overlay placed, changed or taken away (an undo) on a paused frame
// leaves the drawing beneath it as it is: its plan, compositor and decoders
// are kept, and only the text burnt over it is made for the new lines.
// Opened anew, a placed text's stand-in waited for the document's plans
// to be resolved again and its decoders to open and seek from cold, most
// of its time (and over 200 ms on a loaded machine).
bool PreviewFrameRenderer::retext_open(std::unique_lock<std::mutex>& lock, const json::Value& document,
                                       std::string_view sequence_id, const std::string& drawn_key, std::string key,
                                       bool nearest, PreviewPace pace) {
  if (source_ != PreviewSource::Proxy || pace != PreviewPace::Paused || !open_ || open_->drawn_key != drawn_key ||
      open_->nearest != nearest || open_->graph || open_->paused_graph || !open_->composer)
    return false;
  // The frames drawn ahead carry the lines before.
  stop_ahead(lock);
  auto text = text_filters_->open(document, sequence_id, open_->width, open_->height);
  if (!text.ok()) return false;
  open_->text = std::move(text).value();
  open_->key = std::move(key);
  last_.reset();
  return true;
}

void PreviewFrameRenderer::close_open(std::unique_lock<std::mutex>& lock) {
  stop_ahead(lock);
  open_.reset();
  last_.reset();
}

// The nearest document's frame at a paused time, drawn by the thread
// drawing ahead, which goes on from it so that playing from the pause
// starts at once. A frame under way for another time is not kept: the
// drawing moves to this one as soon as it is done. A newer ask to this
// renderer replaces this one while it waits.
Result<BgraFrame> PreviewFrameRenderer::paused_nearest(std::unique_lock<std::mutex>& lock, std::uint64_t time_us,
                                                       std::uint64_t ticket) {
  if (!on_frame_grid(time_us, open_->rate)) return draw_asked(lock, time_us, PreviewPace::Paused, ticket);
  while (!ahead_.empty() && ahead_.front().time_us < time_us) ahead_.pop_front();
  const bool queued = !ahead_.empty() && ahead_.front().time_us == time_us;
  // The thread draws the next frame from `next_ahead_us_` while nothing is
  // queued: this very one, unless a jump moved it after its frame under way.
  const bool coming = ahead_running_ && ahead_.empty() && next_ahead_us_ == time_us;
  if (!queued && !coming) {
    if (ahead_running_) {
      ahead_.clear();
      next_ahead_us_ = time_us;
      ahead_moved_ = ahead_drawing_;
      changed_.notify_all();
    } else {
      start_ahead(time_us);
    }
  }
  for (;;) {
    while (!ahead_.empty() && ahead_.front().time_us < time_us) ahead_.pop_front();
    if (!ahead_.empty() && ahead_.front().time_us == time_us) {
      BgraFrame frame = std::move(ahead_.front().frame);
      ahead_.pop_front();
      changed_.notify_all();
      return frame;
    }
    if (!ahead_running_) {
      if (std::optional<Error> failed = std::exchange(ahead_error_, std::nullopt)) {
        // A decoder the thread left half-way is not trusted with the next frame.
        ahead_failed_ = false;
        open_.reset();
        last_.reset();
        return std::move(*failed);
      }
      // Past the sequence's end, or the thread could not start: drawn here.
      return draw_asked(lock, time_us, PreviewPace::Paused, ticket);
    }
    if (newest_ask_ != ticket)
      return make_error(kPreviewSuperseded, "the frame at " + std::to_string(time_us) + " us was asked before a newer one");
    changed_.wait_for(lock, kNewerAskLook);
  }
}

// The proxies' light copies of the document's videos and, for a document
// not open yet, its plan, made before any light copy of its videos is
// started: a document the compositor refuses (a transition, a retimed clip)
// is drawn from its copies only by the nearest document's played frames,
// and one whose nearest document is refused too starts no copy (a title
// card's, with its alpha, takes seconds) that nothing would read.
Status PreviewFrameRenderer::light_inputs(std::unique_lock<std::mutex>& lock, const json::Value& document,
                                          std::string_view sequence_id, const std::string& document_key,
                                          const std::string& drawn_key, std::string_view package_root,
                                          PreviewPace pace, LightInputs& in) {
  in.copies = preview_light_copies(document, package_root);
  // A video kept with its alpha is read from a light copy of its own file
  // (a proxy would have no alpha), made after the proxies' copies: it
  // waits for no proxy.
  const std::map<std::string, std::string> alpha_sources = preview_alpha_sources(document);
  const bool no_copy = in.copies.empty() && alpha_sources.empty();
  // The key of an open plan is the document's followed by its copies'
  // paths, each on a line of its own (a document's compact text has none).
  // A paused frame of the open document with other text overlays is drawn
  // beneath them by its plan too (retext_open).
  const bool held = open_ && (open_->key == document_key || open_->key.starts_with(document_key + '\n') ||
                              (pace == PreviewPace::Paused && (open_->drawn_key == drawn_key ||
                                                               open_->drawn_key.starts_with(drawn_key + '\n'))));
  // A paused frame of a document found drawable, with no copy to draw it
  // from, is not planned again at each jump.
  if (no_copy && pace == PreviewPace::Paused && document_key == drawable_without_copy_)
    return make_error(kPreviewNoLightCopy, "no proxy of the document's videos is made yet");
  in.nearest = held && open_->nearest;
  if (!held) {
    auto resolved = resolve_compositor_export_plan(without_text_overlays(document), sequence_id);
    if (!resolved.ok()) {
      // The nearest document's frames, read from the sources where no proxy
      // is made yet: played, or a paused frame's stand-in.
      if (auto near = resolve_nearest_preview_plan(document, sequence_id); near.ok()) {
        resolved = std::move(near);
        in.nearest = true;
      }
    }
    if (!resolved.ok()) {
      close_open(lock);
      return std::move(resolved).error();
    }
    in.plan = std::move(resolved).value();
  }
  // A document the compositor draws plays from its exact frames until a
  // proxy is made.
  if (no_copy && !in.nearest) {
    drawable_without_copy_ = document_key;
    return make_error(kPreviewNoLightCopy, "no proxy of the document's videos is made yet");
  }
  for (auto& [id, path] : in.copies)
    if (!alpha_sources.contains(id))
      if (auto light = light_copies_->copy_of(path)) path = std::move(*light);
  for (const auto& [id, path] : alpha_sources)
    if (auto light = light_copies_->copy_of(path, media::LightPictures::WithAlpha)) in.with_alpha.emplace(id, *light);
  return {};
}

// A frame nothing drew ahead: drawn now, and when asked while playing,
// followed by drawing on from it.
Result<BgraFrame> PreviewFrameRenderer::draw_asked(std::unique_lock<std::mutex>& lock, std::uint64_t time_us,
                                                   PreviewPace pace, std::uint64_t ticket) {
  stop_ahead(lock);
  auto drawn = draw(time_us, pace, ticket);
  // A played frame the graph has not drawn yet, or a paused one a newer ask
  // replaced: the run goes on, for the newer ask to read on from.
  if (!drawn.ok() && (drawn.error().code == kPreviewLate || drawn.error().code == kPreviewSuperseded))
    return std::move(drawn).error();
  if (!drawn.ok()) {
    // A decoder left half-way is not trusted with the next frame.
    open_.reset();
    last_.reset();
    return std::move(drawn).error();
  }
  // A frame asked while playing is followed by playing on from it (the
  // frames after it are then drawn already) or by a jump, which stops the
  // drawing ahead after at most the frame under way.
  // The graph reads its next frames ahead itself.
  if (pace == PreviewPace::Playing && !open_->graph && on_frame_grid(time_us, open_->rate))
    start_ahead(next_frame_us(time_us, open_->rate));
  return drawn;
}

Result<std::unique_ptr<PreviewFrameRenderer::Open>> PreviewFrameRenderer::open_document(
    const json::Value& document, std::string_view sequence_id, std::uint32_t width, std::uint32_t height,
    std::string key, std::optional<CompositorExportPlan> plan, const std::map<std::string, std::string>& copies,
    const std::map<std::string, std::string>& with_alpha) {
  auto open = std::make_unique<Open>();
  open->key = std::move(key);
  open->width = width;
  open->height = height;
  open->rate = sequence_rate(document, sequence_id);
  if (plan) {
    open->plan = std::move(*plan);
  } else if (auto resolved = resolve_compositor_export_plan(without_text_overlays(document), sequence_id);
             resolved.ok()) {
    open->plan = std::move(resolved).value();
  } else {
    // The export runs a document its compositor refuses through the
    // Compatible route's graph; the preview draws it with that graph.
    VX_ASSIGN_OR_RETURN(open->graph, GraphPreview::open(document, sequence_id, width, height));
  }
  if (!open->graph) {
    read_light_copies(open->plan, copies, with_alpha);
    VX_ASSIGN_OR_RETURN(open->compositor,
                        create_cpu_compositor(open->plan, export_segment_list(open->plan), width, height));
    open->composer = std::make_unique<ExportFrameComposer>(open->plan, *open->compositor);
    VX_ASSIGN_OR_RETURN(open->text, text_filters_->open(document, sequence_id, width, height));
    // Text over the sources themselves; a scrubbing frame of proxies stays
    // the compositor's. A graph the plan refuses (text it cannot blend)
    // leaves the paused frames to the compositor too.
    if (open->text && source_ == PreviewSource::Original)
      if (auto graph = GraphPreview::open(document, sequence_id, width, height); graph.ok())
        open->paused_graph = std::move(graph).value();
  }
  return open;
}

// The frame at the time when the thread drawing ahead has it or is about to
// draw it; nothing when the ask lies elsewhere.
std::optional<BgraFrame> PreviewFrameRenderer::take_ahead(std::unique_lock<std::mutex>& lock, std::uint64_t time_us) {
  while (ahead_running_ || !ahead_.empty()) {
    while (!ahead_.empty() && ahead_.front().time_us < time_us) ahead_.pop_front();
    if (!ahead_.empty()) {
      if (ahead_.front().time_us != time_us) return std::nullopt;
      BgraFrame frame = std::move(ahead_.front().frame);
      ahead_.pop_front();
      ++taken_ahead_;
      changed_.notify_all();
      return frame;
    }
    // The queue is empty: wait for the frame being drawn when it is the
    // one asked. A frame further on is the one the thread draws next: the
    // frames between were due while the asker was busy and would never be
    // shown, and drawing them first made a late asker later still.
    if (!ahead_running_ || time_us < next_ahead_us_) return std::nullopt;
    if (time_us > next_ahead_us_) {
      if (!on_frame_grid(time_us, open_->rate)) return std::nullopt;
      next_ahead_us_ = time_us;
    }
    changed_.notify_all();
    changed_.wait(lock, [&] { return !ahead_running_ || !ahead_.empty(); });
  }
  return std::nullopt;
}

Result<BgraFrame> PreviewFrameRenderer::draw(std::uint64_t time_us, PreviewPace pace, std::uint64_t ticket) {
  // A paused graph frame is waited for while no newer ask came (the
  // drawing ahead asks with no number and is stopped by its own flag).
  std::function<bool()> wanted;
  if (ticket != 0) wanted = [this, ticket] { return newest_ask_ == ticket; };
  if (open_->graph) {
    // A played frame is waited for one frame's time at most.
    const std::uint64_t interval = open_->rate.denominator * 1'000'000u / open_->rate.numerator;
    return open_->graph->frame(time_us, pace == PreviewPace::Paused, std::min<std::uint64_t>(interval, 40'000), wanted);
  }
  if (open_->paused_graph && pace == PreviewPace::Paused)
    return open_->paused_graph->frame(time_us, true, 40'000, wanted);
  // The last frame of the sequence stands for any time at or past its end.
  const std::uint64_t duration = open_->plan.sequenceDurationUs;
  const std::uint64_t at = duration > 0 && time_us >= duration ? duration - 1 : time_us;
  BgraFrame frame{open_->width, open_->height, std::vector<std::uint8_t>(std::size_t(open_->width) * open_->height * 4)};
  VX_TRY(open_->composer->compose(at, frame));
  if (open_->text) VX_TRY(open_->text->apply(frame.pixels.data(), at));
  return frame;
}

void PreviewFrameRenderer::start_ahead(std::uint64_t from_us) {
  // Frames left by a run that ended (it reached the sequence's end) are of
  // times past a jump back: the new run's frames would queue behind them,
  // and an asker waiting at the front for its own would wait for ever.
  ahead_.clear();
  if (open_->plan.sequenceDurationUs > 0 && from_us >= open_->plan.sequenceDurationUs) return;
  next_ahead_us_ = from_us;
  ahead_stop_ = false;
  ahead_moved_ = false;
  ahead_error_.reset();
  ahead_running_ = true;
  if (!threads_.start([this] { draw_ahead(); }).ok()) ahead_running_ = false;
}

void PreviewFrameRenderer::stop_ahead(std::unique_lock<std::mutex>& lock) {
  ahead_stop_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return !ahead_running_; });
  ahead_.clear();
}

// The thread drawing ahead owns the compositor while it runs: every other
// use waits for it to stop.
void PreviewFrameRenderer::draw_ahead() {
  std::unique_lock lock(mutex_);
  bool preparing = open_->composer != nullptr;
  for (;;) {
    // With the frames ahead drawn, the time to spare goes to the next
    // segment's decoder, opened and at its first picture before the cut
    // (its first frame would otherwise stall the playing for the opening
    // and the seek). One that fails is left to its frame, which says why.
    while (preparing && !ahead_stop_ && ahead_.size() >= kPreviewFramesAhead) {
      const std::uint64_t from = next_ahead_us_;
      lock.unlock();
      const Result<bool> prepared = open_->composer->prepare_next(from);
      lock.lock();
      if (!prepared.ok()) preparing = false;
      if (!prepared.ok() || !*prepared) break;
    }
    changed_.wait(lock, [&] { return ahead_stop_ || ahead_.size() < kPreviewFramesAhead; });
    const std::uint64_t duration = open_->plan.sequenceDurationUs;
    if (ahead_stop_ || (duration > 0 && next_ahead_us_ >= duration)) break;
    const std::uint64_t at = next_ahead_us_;
    ahead_drawing_ = true;
    lock.unlock();
    auto drawn = draw(at);
    lock.lock();
    ahead_drawing_ = false;
    if (!drawn.ok()) {
      ahead_failed_ = true;
      ahead_error_ = std::move(drawn).error();
      break;
    }
    // A paused jump moved the drawing elsewhere meanwhile.
    if (std::exchange(ahead_moved_, false)) continue;
    ahead_.push_back(Drawn{at, std::move(*drawn)});
    // An asker may have moved the next frame further on meanwhile.
    next_ahead_us_ = std::max(next_ahead_us_, next_frame_us(at, open_->rate));
    changed_.notify_all();
  }
  ahead_running_ = false;
  changed_.notify_all();
}

}  // namespace vexlo::nle::export_render
