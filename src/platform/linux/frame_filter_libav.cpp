// A filter chain run by libavfilter between a buffer source and a sink, one
// picture in and the same picture out: the graph the export hands FFmpeg,
// cut down to the one chain and run in process.
#include "vexlo/platform/frame_filter.h"

extern "C" {
#include <libavutil/log.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavfilter/version.h>
#include <libavutil/macros.h>
#include <libavutil/frame.h>
}

#include <climits>
#include <cstring>
#include <mutex>
#include <string>

#include "late_library.h"
#include "libav_text.h"

namespace vexlo::platform {

namespace {

Error failure(std::string text) { return make_error(kFrameFilterCode, std::move(text)); }

Error libav_failure(std::string_view step, int code) {
  return failure(std::string(step) + ": " + libav_error_text(code));
}

// The filter library's calls made here, found when the first chain is made.
struct FilterCalls {
  decltype(avfilter_graph_alloc)* graph_alloc = nullptr;
  decltype(avfilter_graph_free)* graph_free = nullptr;
  decltype(avfilter_get_by_name)* get_by_name = nullptr;
  decltype(avfilter_graph_create_filter)* create_filter = nullptr;
  decltype(avfilter_inout_alloc)* inout_alloc = nullptr;
  decltype(avfilter_inout_free)* inout_free = nullptr;
  decltype(avfilter_graph_parse_ptr)* parse = nullptr;
  decltype(avfilter_graph_config)* config = nullptr;
  decltype(av_buffersrc_add_frame_flags)* add_frame = nullptr;
  decltype(av_buffersink_get_frame)* get_frame = nullptr;
};

FilterCalls g_calls;

// The calls, or why the library could not give them all.
Status find_filter_calls() {
  static LateLibrary library("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR));
  static std::once_flag once;
  static std::string error;
  std::call_once(once, [] {
    FilterCalls c;
    if (library.find("avfilter_graph_alloc", c.graph_alloc, error) && library.find("avfilter_graph_free", c.graph_free, error) &&
        library.find("avfilter_get_by_name", c.get_by_name, error) &&
        library.find("avfilter_graph_create_filter", c.create_filter, error) &&
        library.find("avfilter_inout_alloc", c.inout_alloc, error) && library.find("avfilter_inout_free", c.inout_free, error) &&
        library.find("avfilter_graph_parse_ptr", c.parse, error) && library.find("avfilter_graph_config", c.config, error) &&
        library.find("av_buffersrc_add_frame_flags", c.add_frame, error) &&
        library.find("av_buffersink_get_frame", c.get_frame, error))
      g_calls = c;
  });
  if (!g_calls.graph_alloc) return failure("FFmpeg's filter library: " + error);
  return {};
}

struct GraphFree {
  void operator()(AVFilterGraph* g) const { g_calls.graph_free(&g); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Microseconds, as the callers count their pictures' times.
constexpr AVRational kTimeBase{1, 1'000'000};
// The subtitle filter reads a picture's time as whole milliseconds cut down
// from a product of floating numbers: 3.6 s in microseconds came to 3599 ms,
// before a text that starts at 3.60 s, so a text placed at the playhead was
// missing from its first frame (the export's graph draws it there). Half a
// millisecond on, each picture's time is read as its own millisecond.
constexpr std::int64_t kWithinItsMillisecond = 500;

class LibavFrameFilter final : public BgraFrameFilter {
 public:
  LibavFrameFilter(std::unique_ptr<AVFilterGraph, GraphFree> graph, AVFilterContext* source, AVFilterContext* sink,
                   int width, int height)
      : graph_(std::move(graph)), source_(source), sink_(sink), width_(width), height_(height) {}

  Status apply(std::uint8_t* pixels, std::uint64_t time_us) override {
    if (time_us > static_cast<std::uint64_t>(INT64_MAX - kWithinItsMillisecond)) return failure("picture time is out of range");
    FramePtr in(av_frame_alloc());
    if (!in) return failure("no memory for a filter picture");
    in->format = AV_PIX_FMT_BGRA;
    in->width = width_;
    in->height = height_;
    if (int rc = av_frame_get_buffer(in.get(), 0); rc < 0) return libav_failure("filter picture", rc);
    copy_rows(pixels, width_ * 4, in->data[0], in->linesize[0]);
    in->pts = static_cast<std::int64_t>(time_us) + kWithinItsMillisecond;
    if (int rc = g_calls.add_frame(source_, in.get(), 0); rc < 0) return libav_failure("filter input", rc);
    FramePtr out(av_frame_alloc());
    if (!out) return failure("no memory for a filter picture");
    if (int rc = g_calls.get_frame(sink_, out.get()); rc < 0) return libav_failure("filter output", rc);
    if (out->format != AV_PIX_FMT_BGRA || out->width != width_ || out->height != height_)
      return failure("the filter chain changed the picture's size or format");
    copy_rows(out->data[0], out->linesize[0], pixels, width_ * 4);
    return {};
  }

 private:
  void copy_rows(const std::uint8_t* from, int from_stride, std::uint8_t* to, int to_stride) const {
    for (int y = 0; y < height_; ++y)
      std::memcpy(to + std::ptrdiff_t(y) * to_stride, from + std::ptrdiff_t(y) * from_stride, std::size_t(width_) * 4);
  }

  std::unique_ptr<AVFilterGraph, GraphFree> graph_;
  AVFilterContext* const source_;
  AVFilterContext* const sink_;
  const int width_, height_;
};

Result<AVFilterContext*> endpoint(AVFilterGraph* graph, const char* filter, const char* name, const std::string& args) {
  AVFilterContext* context = nullptr;
  const int rc = g_calls.create_filter(&context, g_calls.get_by_name(filter), name,
                                              args.empty() ? nullptr : args.c_str(), nullptr, graph);
  if (rc < 0) return libav_failure(std::string("filter ") + filter, rc);
  return context;
}

// The chain between `source` and `sink`, as parsed from its text.
Status link_chain(AVFilterGraph* graph, std::string_view chain, AVFilterContext* source, AVFilterContext* sink) {
  AVFilterInOut* outputs = g_calls.inout_alloc();
  AVFilterInOut* inputs = g_calls.inout_alloc();
  if (!outputs || !inputs) {
    g_calls.inout_free(&outputs);
    g_calls.inout_free(&inputs);
    return failure("no memory for the filter chain");
  }
  outputs->name = av_strdup("in");
  outputs->filter_ctx = source;
  inputs->name = av_strdup("out");
  inputs->filter_ctx = sink;
  const std::string text(chain);
  int rc = g_calls.parse(graph, text.c_str(), &inputs, &outputs, nullptr);
  g_calls.inout_free(&outputs);
  g_calls.inout_free(&inputs);
  if (rc < 0) return libav_failure("filter chain", rc);
  if ((rc = g_calls.config(graph, nullptr)) < 0) return libav_failure("filter chain", rc);
  return {};
}

}  // namespace

Result<std::unique_ptr<BgraFrameFilter>> BgraFrameFilter::create(std::string_view chain, std::uint32_t width,
                                                                 std::uint32_t height) {
  if (width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX / 4)
    return failure("filter picture size is out of range");
  // The subtitle renderer reports every font it loads at the info level,
  // each time a chain opens; errors come back as results.
  av_log_set_level(AV_LOG_ERROR);
  VX_TRY(find_filter_calls());
  std::unique_ptr<AVFilterGraph, GraphFree> graph(g_calls.graph_alloc());
  if (!graph) return failure("no memory for a filter graph");
  // The chain runs on the caller's thread: a picture at a time, no pool.
  graph->nb_threads = 1;
  const std::string args = "video_size=" + std::to_string(width) + "x" + std::to_string(height) +
                           ":pix_fmt=" + std::to_string(AV_PIX_FMT_BGRA) + ":time_base=" +
                           std::to_string(kTimeBase.num) + "/" + std::to_string(kTimeBase.den) + ":pixel_aspect=1/1";
  VX_ASSIGN_OR_RETURN(AVFilterContext * source, endpoint(graph.get(), "buffer", "in", args));
  VX_ASSIGN_OR_RETURN(AVFilterContext * sink, endpoint(graph.get(), "buffersink", "out", ""));
  VX_TRY(link_chain(graph.get(), chain, source, sink));
  return std::unique_ptr<BgraFrameFilter>(std::make_unique<LibavFrameFilter>(
      std::move(graph), source, sink, static_cast<int>(width), static_cast<int>(height)));
}

}  // namespace vexlo::platform
