#pragma once
// The recording, edited in the running editor as a person edits it into
// documents the compositor refuses: a cut with a cross-dissolve, its halves
// at 1.5× and 0.5×, a text overlay, a card across a cross-dissolve, and the
// cross-dissolve under a caption added by hand, under an image on a second
// track (the track shown with its eye) and under a motion template placed
// from the template list. After each edit
// the project is saved by hand and exported through the Compatible route,
// as the dialog exports such a document; at a few frames the paused
// preview read from the window is taken to the export's planes and held to
// 40 dB of luma and 38 dB of each chroma plane; then the edit is undone.
// The includer brings the parity test's window helpers first.
#include "../nle_export/yuv_psnr.h"

namespace vexlo::test {
namespace {

struct Variant {
  const char* name;
  // Its edits in the window; the number of edits made, undone after.
  std::function<int(Bridge&, Display*, ::Window)> edit;
};

json timeline_clip_at(Bridge& agent, const std::string& track, long long start) {
  const json timeline = agent.ask("editor.readTimeline", json::object())["result"];
  for (const json& clip : timeline["clips"])
    if (clip.value("track", "") == track && clip.value("timelineStartUs", -1LL) == start) return clip;
  return json();
}

// One edit, asked again while the editor is busy with the one before (a
// save); whether it was taken.
bool edit(Bridge& agent, const std::string& method, json params) {
  json done;
  (void)wait_for([&] {
    params["expectedRevision"] = ready_state(agent)["revision"];
    done = agent.ask(method, params);
    return done["ok"] == true || done["error"].value("code", "") != "BUSY";
  }, 30s);
  EXPECT_EQ(done["ok"], true) << done.dump();
  return done["ok"] == true;
}

bool commands(Bridge& agent, json list) { return edit(agent, "editor.applyCommands", {{"commands", std::move(list)}}); }

bool split_card(Bridge& agent) { return edit(agent, "editor.splitAt", {{"atUs", 1'500'000}, {"clipIds", {"rec-clip"}}}); }

// The cut at 1.5 s with a cross-dissolve, which the compositor refuses; the
// edits made.
int dissolve(Bridge& agent) {
  if (!split_card(agent)) return 0;
  return 1 + commands(agent, {{{"type", "setTransition"}, {"clipId", "rec-clip"}, {"kind", "cross-dissolve"}, {"durationUs", 400'000}}});
}

long long revision_of(Bridge& agent) { return ready_state(agent)["revision"].get<long long>(); }

// A press of the window's control labelled `label`, found by its text.
bool press(Display* d, ::Window editor, const std::string& label) {
  (void)d;
  std::optional<LabelPoint> at;
  const fs::path shot = tmp() / "variant-ocr.png";
  if (!screen_text().until([&] { return (at = label_point(editor, label, shot)).has_value(); }, 60s)) return false;
  run("xdotool mousemove --window " + std::to_string(editor) + " " + std::to_string(at->x) + " " + std::to_string(at->y) +
      " click 1");
  return true;
}

// A caption added by hand at 0.5 s: the Captions tab and its "Add caption",
// which starts a caption track of its own with a two-second cue; the edits
// the page made for it.
int hand_made_caption(Bridge& agent, Display* d, ::Window editor) {
  const int cut = dissolve(agent);
  agent.ask("playback.seek", {{"timeUs", 500'000}});
  const long long before = revision_of(agent);
  EXPECT_TRUE(press(d, editor, "Captions")) << "no Captions tab";
  EXPECT_TRUE(press(d, editor, "Add caption")) << "no Add caption button";
  EXPECT_TRUE(wait_for([&] { return revision_of(agent) > before; }, 60s)) << "the caption was never added";
  return cut + int(revision_of(agent) - before);
}

const Variant kVariants[] = {
    {"a cut with a cross-dissolve", [](Bridge& agent, Display*, ::Window) { return dissolve(agent); }},
    {"the halves at 1.5x and 0.5x",
     [](Bridge& agent, Display*, ::Window) {
       if (!split_card(agent)) return 0;
       const json second = timeline_clip_at(agent, "video-track-1", 1'500'000);
       EXPECT_TRUE(second.is_object()) << "no second half";
       if (!second.is_object()) return 1;
       return 1 + commands(agent, {{{"type", "retime"}, {"clipId", second["id"]}, {"speed", 0.5}},
                                   {{"type", "retime"}, {"clipId", "rec-clip"}, {"speed", 1.5}}});
     }},
    {"a text overlay",
     [](Bridge& agent, Display*, ::Window) {
       return int(commands(agent, {{{"type", "addText"}, {"atUs", 300'000}, {"text", "Hello preview"}}}));
     }},
    // The card's padding keys are refused now (no route animates them), so
    // the card rides on a transition, which the compositor refuses.
    {"a card across a cross-dissolve",
     [](Bridge& agent, Display*, ::Window) {
       if (!commands(agent, {{{"type", "addEffect"}, {"clipId", "rec-clip"}, {"kind", "background"}}})) return 0;
       return 1 + dissolve(agent);
     }},
    {"a hand-made caption across a cross-dissolve", hand_made_caption},
    {"an image on a second track across a cross-dissolve",
     [](Bridge& agent, Display*, ::Window) {
       const int cut = dissolve(agent);
       return cut + commands(agent, {{{"type", "setTrack"}, {"trackId", "image-track"}, {"flag", "visible"}, {"value", true}}});
     }},
    // Its render is the longest step of the variants (a minute or more on a
    // loaded machine): one template, three frames, as for the others.
    {"a motion template across a cross-dissolve",
     [](Bridge& agent, Display*, ::Window) {
       const int cut = dissolve(agent);
       const long long before = revision_of(agent);
       place_title_card(agent);
       return cut + int(revision_of(agent) - before);
     }},
};

// The window's RGB as the export's planes.
std::string window_planes(const std::string& rgb, const std::string& name) {
  const fs::path raw = tmp() / (name + ".rgb");
  std::ofstream(raw, std::ios::binary) << rgb;
  return run(test_yuv::export_planes_command(raw.string(), "rgb24", kW, kH));
}

// Frames `numbers` of the film as yuv420p, in one decode.
std::map<int, std::string> film_planes(const fs::path& film, int last) {
  const std::string all = run("ffmpeg -v error -i '" + film.string() + "' -fps_mode passthrough -frames:v " +
                              std::to_string(last + 1) + " -f rawvideo -pix_fmt yuv420p -");
  const std::size_t size = std::size_t(kW) * kH * 3 / 2;
  std::map<int, std::string> frames;
  for (int n = 0; std::size_t(n + 1) * size <= all.size(); ++n) frames[n] = all.substr(std::size_t(n) * size, size);
  return frames;
}

// Every variant in the one running editor: `saved` saves the project by
// hand and returns its file once it holds the revision given.
void expect_variants_preview_as_exported(Bridge& agent, Display* d, ::Window editor,
                                         const std::function<json(long long)>& saved) {
  const int frames[] = {45, 20, 75};
  std::string before = window_rgb(d, editor);
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.name);
    const int edits = v.edit(agent, d, editor);
    const json doc = saved(ready_state(agent)["revision"].get<long long>());
    ASSERT_TRUE(doc.is_object()) << v.name << ": never saved";
    const fs::path out = tmp() / "variant.mp4";
    fs::remove(out);
    const std::string graph = devtool(
        "nle_start_export", json{{"request", {{"document", doc}, {"sequenceId", doc["activeSequenceId"]}, {"outputPath", out.string()},
                                              {"pipeline", "compatible"}, {"quality", "quality"}, {"hardwarePreference", false},
                                              {"outputWidth", kW}, {"outputHeight", kH}, {"outputFps", kFps}}}}
                                .dump());
    ASSERT_TRUE(fs::exists(out)) << v.name << ": " << graph;
    const std::map<int, std::string> film = film_planes(out, 75);
    for (int n : frames) {
      agent.ask("playback.seek", {{"timeUs", (static_cast<long long>(n) * 1'000'000 + kFps - 1) / kFps}});
      std::string shown;
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_TRUE(settled_picture(agent, d, editor, before, shown))
          << v.name << ": frame " << n << " never settled (" << agent.ask("playback.state", json::object()).dump() << ")"
          << keep_window(d, editor, std::string("variant-not-exact-") + std::to_string(n));
      before = shown;
      const auto found = film.find(n);
      ASSERT_TRUE(found != film.end()) << v.name << ": the export has no frame " << n;
      const test_yuv::PlanePsnr db = test_yuv::yuv420_psnr(window_planes(shown, "variant"), found->second, kW, kH);
      std::printf("%s, frame %d settled in %.1f s: PSNR Y %.1f U %.1f V %.1f dB\n", v.name, n,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count(), db.y, db.u, db.v);
      if (n == frames[0]) {
        const std::string kept = std::string("variant-") + std::to_string(&v - kVariants);
        keep_ppm(shown, kept + "-preview");
        keep_ppm(film_frames(out, "rgb24", n + 1).back(), kept + "-export");
      }
      EXPECT_GE(db.y, 40.0) << v.name << ": frame " << n;
      EXPECT_GE(db.u, 38.0) << v.name << ": frame " << n;
      EXPECT_GE(db.v, 38.0) << v.name << ": frame " << n;
    }
    // Two seconds played from the start, as the documents above are: the
    // page's own count of frames due, painted and exact, for the figures;
    // the counts must agree with each other.
    agent.ask("playback.seek", {{"timeUs", 0}});
    agent.ask("playback.play", json::object());
    std::this_thread::sleep_for(2s);
    const json played = agent.ask("playback.state", json::object())["result"]["frames"];
    agent.ask("playback.pause", json::object());
    EXPECT_TRUE(played.is_object()) << v.name;
    const int due = played.value("due", -1), painted = played.value("painted", -1), exact = played.value("exact", -1);
    std::printf("%s, playing 2 s: %d frames due, %d painted, %d of them exact\n", v.name, due, painted, exact);
    EXPECT_LE(painted, due) << v.name;
    EXPECT_LE(exact, painted) << v.name;
    // The next variant's first frame differs from the last one played.
    before = window_rgb(d, editor);
    for (int i = 0; i < edits; ++i)
      EXPECT_TRUE(wait_for([&] { return agent.ask("editor.history", {{"action", "undo"}})["ok"] == true; }, 30s)) << v.name;
  }
}

}  // namespace
}  // namespace vexlo::test
