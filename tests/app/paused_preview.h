#pragma once
// The editor's paused preview read from the window beside the frames the
// export writes, for the window tests of one kind of clip each: where the
// picture stands in the window, the picture once the page says it is the
// exact frame and the window holds it still, the export the dialog starts
// at the picture's size, and the luma PSNR of the two. The includer brings
// the X headers, program_fixture.h, program_agent.h, editor_window.h and
// export_frames.h first.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vexlo::test::paused_preview {

using nlohmann::json;

// The preview's picture in the window.
struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

inline std::string window_pixels(Display* d, ::Window w, int x, int y, int width, int height) {
  const std::optional<Grab> g = grab_window(d, w, x, y, width, height);
  return g ? std::string(g->rgb.begin(), g->rgb.end()) : std::string();
}

inline std::string picture_of(Display* d, ::Window w, const Box& b) { return window_pixels(d, w, b.x, b.y, b.w, b.h); }

// The picture's rectangle: where rows and columns through the stage leave
// and meet again the stage's own colour (read left of the picture), in the
// even sizes the export is asked for. A line may stop early where the
// picture is as light as the stage (a white digit), never late: of five
// rows and five columns across the stage the longest spans are taken. A
// column at either side that the canvas blends into the stage is no part of
// the picture: the width is held to the sequence's `shape` (width over
// height) about the middle.
inline std::optional<Box> find_box(Display* d, ::Window w, double shape) {
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, w, &a)) return std::nullopt;
  const std::string all = window_pixels(d, w, 0, 0, a.width, a.height);
  if (all.empty()) return std::nullopt;
  const auto at = [&](int x, int y) { return all.substr((std::size_t(y) * a.width + x) * 3, 3); };
  const std::string stage = at(250, 250);
  const auto is_stage = [&](int x, int y) {
    const std::string p = at(x, y);
    int off = 0;
    for (int c = 0; c < 3; ++c) off += std::abs(int(static_cast<unsigned char>(p[c])) - int(static_cast<unsigned char>(stage[c])));
    return off < 24;
  };
  using Span = std::pair<int, int>;
  const auto longer = [](Span kept, Span other) { return other.second - other.first > kept.second - kept.first ? other : kept; };
  Span across{0, 0}, down{0, 0};
  for (int y : {70, 120, 180, 380, 440}) {
    Span s{250, 250};
    while (s.first < a.width / 2 && is_stage(s.first, y)) ++s.first;
    s.second = s.first;
    while (s.second < a.width && !is_stage(s.second, y)) ++s.second;
    across = longer(across, s);
  }
  for (int x : {320, 420, 700, 980, 1080}) {
    Span s{45, 45};
    while (s.first < 250 && is_stage(x, s.first)) ++s.first;
    s.second = s.first;
    while (s.second < a.height && !is_stage(x, s.second)) ++s.second;
    down = longer(down, s);
  }
  Box b{across.first, down.first, (across.second - across.first) & ~1, (down.second - down.first) & ~1};
  const int shaped = int(b.h * shape) & ~1;
  if (b.w > shaped + 1) b.x += (b.w - shaped) / 2, b.w = shaped;
  if (b.w < 100 || b.h < 100) return std::nullopt;
  return b;
}

inline json preview_state(Bridge& agent) { return agent.ask("playback.state", json::object())["result"]; }

// Whether the page says it shows the exact frame with no mark over it.
inline bool exact_unmarked(Bridge& agent) {
  const json s = preview_state(agent);
  return s.value("preview", "") == "exact" && s["mark"].is_null();
}

// The picture once the page says it shows the exact frame, unmarked, and
// two readings of the window 100 ms apart agree with each other and differ
// from `before` (empty: any picture), and the page still says so. Such a
// picture is waited for until `enough` takes it, within `limit`; the last
// one seen is answered (empty when there was none). The frame played last
// may stand a moment after a pause, exact and unmarked, before the paused
// one is drawn: `enough` tells it apart.
inline std::string exact_picture(Bridge& agent, Display* d, ::Window w, const Box& b, const std::string& before,
                                 std::chrono::milliseconds limit,
                                 const std::function<bool(const std::string&)>& enough = {}) {
  std::string last;
  (void)wait_for([&] {
    if (!exact_unmarked(agent)) return false;
    const std::string first = picture_of(d, w, b);
    std::this_thread::sleep_for(100ms);
    const std::string shown = picture_of(d, w, b);
    if (shown.empty() || first != shown || shown == before || !exact_unmarked(agent)) return false;
    last = shown;
    return !enough || enough(shown);
  }, limit);
  return last;
}

// The editor's document once it has opened it.
inline json editor_state(Bridge& agent) {
  json state;
  (void)wait_for([&] { return (state = agent.ask("editor.state", json::object())["result"])["ready"] == true; }, 60s);
  return state;
}

// One edit at the document's revision, asked again while the editor is
// busy with the one before; its answer.
inline json edit(Bridge& agent, const std::string& method, json params) {
  json done;
  (void)wait_for([&] {
    params["expectedRevision"] = editor_state(agent)["revision"];
    done = agent.ask(method, params);
    return done["ok"] == true || done["error"].value("code", "") != "BUSY";
  }, 30s);
  return done;
}

// The export of the editor's document at the picture's size as the export
// dialog's defaults start it (the fast route, and Compatible where the
// compositor refuses the scene), followed to its end; empty with `failure`
// set when it wrote no film.
inline std::string export_as_dialog(Bridge& agent, const fs::path& out, const Box& b, std::string& failure) {
  fs::remove(out);
  json started;
  std::string route;
  for (const char* pipeline : {"vaderaziz", "compatible"}) {
    route = pipeline;
    started = agent.ask("export.start", {{"outputPath", out.string()}, {"overwrite", true}, {"pipeline", pipeline},
                                         {"quality", "balanced"}, {"resolution", b.h}, {"width", b.w}});
    if (started["ok"] == true || started.dump().find("VEXLO_FULL_GPU_UNAVAILABLE") == std::string::npos) break;
  }
  if (started["ok"] != true) return failure = started.dump(), "";
  json job;
  const bool ended = wait_for([&] {
    job = agent.ask("jobs.get", {{"jobId", started["result"]["jobId"]}});
    const json phase = job["result"]["phase"];
    return phase == "completed" || phase == "failed" || phase == "cancelled";
  }, 300s);
  if (!ended || job["result"]["phase"] != "completed" || !fs::exists(out)) return failure = job.dump(), "";
  return route;
}

// Frames `numbers` of `film` as luma (full range), by frame number, in one
// decode; a frame past the film's end is missing.
inline std::map<int, std::string> luma_frames(const fs::path& film, std::vector<int> numbers) {
  std::sort(numbers.begin(), numbers.end());
  std::string picked;
  for (int n : numbers) picked += (picked.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  const std::vector<std::string> read =
      netpbm_frames(film, "-vf 'select=" + picked + "' -fps_mode passthrough -frames:v " + std::to_string(numbers.size()), "gray");
  std::map<int, std::string> frames;
  for (std::size_t i = 0; i < numbers.size() && i < read.size(); ++i) frames[numbers[i]] = read[i];
  return frames;
}

// Luma PSNR (BT.709, full range) of the window's RGB against a luma plane
// of its size: the export's H.264 keeps colour at half resolution, which
// alone takes a saturated edge's RGB far from the exact picture.
inline double luma_db(const std::string& rgb, const std::string& luma) {
  if (luma.empty() || rgb.size() != luma.size() * 3) return 0;
  double squared = 0;
  for (std::size_t i = 0; i < luma.size(); ++i) {
    const auto c = [&](int k) { return double(static_cast<unsigned char>(rgb[i * 3 + k])); };
    const double d = 0.2126 * c(0) + 0.7152 * c(1) + 0.0722 * c(2) - double(static_cast<unsigned char>(luma[i]));
    squared += d * d;
  }
  const double mse = squared / double(luma.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The frame a paused playhead shows: the one its time lies in, with the
// page's microsecond of bias.
inline int frame_at(long long us, int fps) { return int((us + 1) * fps / 1'000'000); }

// A picture of the window's RGB bytes kept as a PNG where `file` says.
inline void keep_rgb(const std::string& rgb, int width, int height, const fs::path& file) {
  Grab g{width, height, std::vector<unsigned char>(rgb.begin(), rgb.end())};
  fs::create_directories(file.parent_path());
  write_image(g, file);
}

}  // namespace vexlo::test::paused_preview

namespace vexlo::test {
namespace {

using nlohmann::json;

// A paused-preview window test of one kind of clip: the program started on a
// new 640×360 package with the agent's bridge on, its editor drawn, and a
// recording imported into it, as a person's first steps would leave it.
class PausedPreviewTest : public EditorWindowTest {
 protected:
  explicit PausedPreviewTest(std::string shots) : EditorWindowTest(shots), shots_name_(std::move(shots)) {}

  fs::path kept(const std::string& name) const { return build_dir() / "test-shots" / shots_name_ / name; }

  // Called in ASSERT_NO_FATAL_FAILURE; `program` and `agent` live on in the
  // test, `seen` holds what the window said.
  void open_on_recording(const fs::path& recording, int fps, const std::string& log, std::optional<Program>& program,
                         Bridge& agent, std::string& seen) {
    const fs::path p = tmp() / "Film.vexlo";
    ASSERT_TRUE(create_empty_project(p, 640, 360, fps));
    ASSERT_NO_FATAL_FAILURE(open_bridged_editor_on(p, program, program_log(log), &agent));
    ASSERT_TRUE(page_drawn(seen)) << seen;
    json imported;
    ASSERT_TRUE(wait_for([&] { return (imported = agent.ask("media.import", {{"paths", {recording.string()}}})).value("ok", false); }, 60s))
        << imported.dump();
  }

 private:
  std::string shots_name_;
};

}  // namespace
}  // namespace vexlo::test
