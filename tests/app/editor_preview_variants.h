#pragma once
// A presentation recorded by the program itself (Ctrl+Alt+P over a still of
// the test picture, the pointer moved and clicked while it records), whose
// package brings the recording's card, background, zoom, cursor and clicks,
// opened in the editor of the same running program and edited there as a
// person edits it: a cut with a cross-dissolve; its halves at 1.5× and
// 0.5×; a text overlay; a caption added by hand; a picture on a second
// track (shown with its eye); a motion template from the template list;
// and its scale keyed from 1 to 1.5 with the inspector's key button. After
// each edit the project is saved by hand and exported as the export
// dialog's defaults export it: the program's compositor first, and the
// Compatible route when the compositor refuses the document. At ten times
// picked at random (the seed printed; VEXLO_VARIANTS_SEED gives it again;
// VEXLO_VARIANT=n runs the n-th variant, from 0, alone)
// the paused preview read from the window is taken to the export's planes
// and held to 40 dB of luma and 38 dB of each chroma plane. Then two seconds are played: the
// page's own counts of frames due, painted and exact are printed (every
// variant paints while it plays), and
// pictures read from the window while it plays are held against the
// unedited presentation's export: where the two documents differ, none may
// be the unedited one's picture. Then the edits are undone for the next
// variant.
// The includer brings the parity test's window helpers first.
#include "../capture/overlay_probe.h"
#include "presentation_keys.h"
#include "screen_still.h"
#include "../nle_export/yuv_psnr.h"

namespace vexlo::test {
namespace {

// The recorded presentation as the editor opened it.
struct Presentation {
  fs::path package;
  std::string clip, track, zoom;
  // The sequence's frames a second and shape.
  int fps = 30, width = 1920, height = 1080;
  // The screen still the recording shows, beneath every window.
  ::Window pattern = 0;
};
Presentation g_presentation;

struct Variant {
  const char* name;
  // Its edits in the window; the number of edits made, undone after.
  std::function<int(Bridge&, Display*, ::Window)> edit;
  // The least luma PSNR of each of its frames.
  double least_y = 40.0;
};

json timeline_clip_at(Bridge& agent, const std::string& track, long long start) {
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}})["result"];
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

constexpr long long kCutUs = 1'500'000;

bool split_recording(Bridge& agent) {
  return edit(agent, "editor.splitAt", {{"atUs", kCutUs}, {"clipIds", {g_presentation.clip}}});
}

// The cut at 1.5 s with a cross-dissolve; the edits made.
int dissolve(Bridge& agent) {
  if (!split_recording(agent)) return 0;
  return 1 + commands(agent, {{{"type", "setTransition"}, {"clipId", g_presentation.clip}, {"kind", "cross-dissolve"},
                               {"durationUs", 400'000}}});
}

long long revision_of(Bridge& agent) { return ready_state(agent)["revision"].get<long long>(); }

// Where the engine reads `label` in the side panel (its tab row to the foot
// of the preview's column in the 1440x900 window), as a point of the
// window. The panel alone is read: the engine's time grows with the
// picture, and the panel is a ninth of the window.
std::optional<LabelPoint> side_panel_label(::Window editor, const std::string& label) {
  constexpr int kX = 1156, kY = 44, kWidth = 284, kHeight = 514;
  std::optional<LabelPoint> at =
      label_in_blocks(screen_text().read({editor, kX, kY, kWidth, kHeight}, tmp() / "variant-side-panel.png", true), label);
  if (at) at->x += kX, at->y += kY;
  return at;
}

void click_at(::Window editor, LabelPoint at) {
  run("xdotool mousemove --window " + std::to_string(editor) + " " + std::to_string(at.x) + " " + std::to_string(at.y) +
      " click 1");
}

// The side panel's tab `tab` pressed until the panel shows `shown`, a label
// of what the tab holds. The place of a press is read off a picture taken
// a read of the engine before (seconds on a loaded machine), and a press
// that did not switch the tab (the page laid out anew meanwhile, or the
// press taken before it answered) is given again rather than waited on; a
// press on the tab already shown changes nothing. Each look reads the
// panel once: both labels are looked for in the same read.
bool show_tab(::Window editor, const std::string& tab, const std::string& shown) {
  return screen_text().until([&] {
    if (side_panel_label(editor, shown)) return true;
    if (const std::optional<LabelPoint> at = side_panel_label(editor, tab)) click_at(editor, *at);
    return false;
  }, 60s);
}

// A press of the side panel's control labelled `label`, found by its text.
bool press_in_side_panel(::Window editor, const std::string& label) {
  std::optional<LabelPoint> at;
  if (!screen_text().until([&] { return (at = side_panel_label(editor, label)).has_value(); }, 60s)) return false;
  click_at(editor, *at);
  return true;
}

// The side panel as the engine last read it, kept among the test shots
// with its text; "" to stream into a failure.
std::string keep_press_read(::Window editor, const std::string& name) {
  const fs::path folder = fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "editor-preview";
  fs::create_directories(folder);
  std::error_code ec;
  fs::copy_file(tmp() / "variant-side-panel.png", folder / (name + ".png"), fs::copy_options::overwrite_existing, ec);
  return "; the side panel read:\n" + screen_text().read({editor, 1156, 44, 284, 514}, tmp() / "variant-side-panel.png", true);
}

// A caption added by hand at 0.5 s: the Captions tab and its "Add caption",
// which starts a caption track of its own with a two-second cue; the edits
// the page made for it. The Inspector tab is shown again after.
int hand_made_caption(Bridge& agent, Display*, ::Window editor) {
  agent.ask("playback.seek", {{"timeUs", 500'000}});
  const long long before = revision_of(agent);
  EXPECT_TRUE(show_tab(editor, "Captions", "Add caption"))
      << "the Captions tab never showed its Add caption button" << keep_press_read(editor, "variant-no-add-caption");
  EXPECT_TRUE(press_in_side_panel(editor, "Add caption")) << "no Add caption button" << keep_press_read(editor, "variant-no-add-caption");
  EXPECT_TRUE(wait_for([&] { return revision_of(agent) > before; }, 60s)) << "the caption was never added";
  EXPECT_TRUE(press_in_side_panel(editor, "Inspector")) << "no Inspector tab" << keep_press_read(editor, "variant-no-inspector");
  return int(revision_of(agent) - before);
}

// The side panel's wheel turned where its fields are.
void side_panel_wheel(::Window editor, int button, int clicks) {
  std::string line = "xdotool mousemove --window " + std::to_string(editor) + " 1290 303";
  for (int i = 0; i < clicks; ++i) line += " click " + std::to_string(button);
  run(line);
}

bool playhead_at(Bridge& agent, long long us) {
  return wait_for([&] { return agent.ask("playback.state", json::object())["result"].value("playheadUs", -1LL) == us; }, 10s);
}

// The recording's Scale keyed from 1 to 1.5 as a person keys it in the
// inspector: the clip selected, the playhead at 1 s, the Scale field
// clicked and its key button beside it pressed from the keyboard (a key of
// the value there, 1); then the playhead at 2.5 s and 1.5 typed into the
// keyed field, which keys it there; the clip let go again, so that its
// handles leave the picture. The edits made.
int keyed_scale(Bridge& agent, Display* d, ::Window editor) {
  const long long before = revision_of(agent);
  EXPECT_EQ(agent.ask("editor.select", {{"clipIds", {g_presentation.clip}}})["ok"], true);
  agent.ask("playback.seek", {{"timeUs", 1'000'000}});
  EXPECT_TRUE(playhead_at(agent, 1'000'000));
  side_panel_wheel(editor, 4, 30);
  std::optional<LabelPoint> scale;
  EXPECT_TRUE(screen_text().until([&] { return (scale = label_point(editor, "Scale", tmp() / "scale-ocr.png")).has_value(); }, 60s))
      << "no Scale field" << keep_window(d, editor, "variant-no-scale");
  if (!scale) return 0;
  // The field's box stands right of its name, as every field of the panel.
  const std::string field = "xdotool mousemove --window " + std::to_string(editor) + " 1346 " + std::to_string(scale->y) + " click 1";
  run(field + " sleep 0.3 key --clearmodifiers Tab sleep 0.2 key --clearmodifiers space");
  EXPECT_TRUE(wait_for([&] { return revision_of(agent) > before; }, 30s))
      << "the key button keyed nothing" << keep_window(d, editor, "variant-scale-key");
  const long long keyed = revision_of(agent);
  agent.ask("playback.seek", {{"timeUs", 2'500'000}});
  EXPECT_TRUE(playhead_at(agent, 2'500'000));
  run(field + " sleep 0.3 key --clearmodifiers ctrl+a type --delay 30 1.5");
  run("xdotool key --clearmodifiers Return");
  EXPECT_TRUE(wait_for([&] { return revision_of(agent) > keyed; }, 30s))
      << "the typed scale keyed nothing" << keep_window(d, editor, "variant-scale-typed");
  keep_window(d, editor, "variant-scale-keyed");
  EXPECT_EQ(agent.ask("editor.select", {{"clipIds", json::array()}})["ok"], true);
  return int(revision_of(agent) - before);
}

// The keys of the recording's transform effect in a saved document: each
// one's property, time and value.
std::vector<std::tuple<std::string, long long, double>> transform_keys(const json& doc) {
  std::vector<std::tuple<std::string, long long, double>> keys;
  for (const auto& [id, track] : doc["tracks"].items())
    for (const json& clip : track["clips"])
      if (clip.value("id", "") == g_presentation.clip)
        for (const json& e : clip["effects"])
          if (e.value("kind", "") == "transform")
            for (const json& t : e.value("keyframes", json::array()))
              for (const json& k : t["keyframes"])
                keys.emplace_back(t.value("property", ""), k.value("timeUs", -1LL), k.value("value", 0.0));
  return keys;
}

const Variant kVariants[] = {
    {"a cut with a cross-dissolve", [](Bridge& agent, Display*, ::Window) { return dissolve(agent); }},
    {"the halves at 1.5x and 0.5x",
     [](Bridge& agent, Display*, ::Window) {
       if (!split_recording(agent)) return 0;
       const json second = timeline_clip_at(agent, g_presentation.track, kCutUs);
       EXPECT_TRUE(second.is_object()) << "no second half";
       if (!second.is_object()) return 1;
       return 1 + commands(agent, {{{"type", "retime"}, {"clipId", second["id"]}, {"speed", 0.5}},
                                   {{"type", "retime"}, {"clipId", g_presentation.clip}, {"speed", 1.5}}});
     }},
    // The export draws a document with text through the FFmpeg graph (the
    // compositor draws no text), and so does the paused preview.
    {"a text overlay",
     [](Bridge& agent, Display*, ::Window) {
       return int(commands(agent, {{{"type", "addText"}, {"atUs", 300'000}, {"text", "Hello preview"}}}));
     }},
    {"a hand-made caption", hand_made_caption},
    {"an image on a second track",
     [](Bridge& agent, Display*, ::Window) {
       return int(commands(agent, {{{"type", "setTrack"}, {"trackId", "image-track"}, {"flag", "visible"}, {"value", true}}}));
     }},
    // Its render is the longest step of the variants (a minute or more on a
    // loaded machine).
    {"a motion template",
     [](Bridge& agent, Display*, ::Window) {
       const long long before = revision_of(agent);
       place_title_card(agent);
       return int(revision_of(agent) - before);
     }},
    {"a keyed scale from 1 to 1.5", keyed_scale},
};

// The window's pictures (RGB) as the export's planes, all in one FFmpeg run
// (each frame of the raw stream is converted on its own).
std::vector<std::string> window_planes(const std::vector<std::string>& pictures, const std::string& name) {
  const fs::path raw = tmp() / (name + ".rgb");
  {
    std::ofstream file(raw, std::ios::binary | std::ios::trunc);
    for (const std::string& rgb : pictures) file << rgb;
  }
  return test_yuv::split_frames(run(test_yuv::export_planes_command(raw.string(), "rgb24", kW, kH)),
                                std::size_t(kW) * kH * 3 / 2);
}

// Every frame of the film as yuv420p, in one decode.
std::vector<std::string> film_planes(const fs::path& film) {
  return test_yuv::split_frames(run(test_yuv::film_planes_command(film.string())), std::size_t(kW) * kH * 3 / 2);
}

// The export of the editor's document at the preview's size as the export
// dialog's defaults run it (balanced quality, the fast route where the
// scene allows it, else Compatible), followed to its end; the route taken,
// or "" with `failure` set.
std::string export_as_dialog(Bridge& agent, const fs::path& out, std::string& failure) {
  fs::remove(out);
  std::string route = "vaderaziz";
  json started;
  for (const char* pipeline : {"vaderaziz", "compatible"}) {
    route = pipeline;
    started = agent.ask("export.start", {{"outputPath", out.string()}, {"overwrite", true}, {"pipeline", pipeline},
                                         {"quality", "balanced"}, {"resolution", kH}, {"width", kW}});
    if (started["ok"] == true) break;
    // Only the compositor's refusal of the scene sends the dialog on to
    // Compatible.
    if (started.dump().find("VEXLO_FULL_GPU_UNAVAILABLE") == std::string::npos) break;
  }
  if (started["ok"] != true) return failure = started.dump(), "";
  json job;
  const bool ended = wait_for([&] {
    job = agent.ask("jobs.get", {{"jobId", started["result"]["jobId"]}});
    const json phase = job["result"]["phase"];
    return phase == "completed" || phase == "failed" || phase == "cancelled";
  }, 600s);
  if (!ended || job["result"]["phase"] != "completed" || !fs::exists(out)) return failure = job.dump(), "";
  return route;
}

double luma_db(const std::string& a, const std::string& b) {
  const std::size_t luma = std::size_t(kW) * kH;
  return test_yuv::yuv420_psnr(a.substr(0, luma) + std::string(luma / 2, '\x80'), b.substr(0, luma) + std::string(luma / 2, '\x80'),
                               kW, kH).y;
}

// The best luma PSNR of a picture against the film's frames from `first`
// to `last`, and that frame.
std::pair<double, int> best_luma_db(const std::string& planes, const std::vector<std::string>& film, int first, int last) {
  std::pair<double, int> best{0, 0};
  for (int n = std::max(0, first); n <= last && n < int(film.size()); ++n) best = std::max(best, std::pair{luma_db(planes, film[n]), n});
  return best;
}

// Two seconds played from the start, its end awaited on the playhead: the
// page's counts printed, and a picture read from the window each third of
// a second on the way, each held against this document's export and the unedited one's
// near the time the page says it shows.
void play_and_count(Bridge& agent, Display* d, ::Window editor, const std::string& name,
                    const std::vector<std::string>& film, const std::vector<std::string>& unedited) {
  agent.ask("playback.seek", {{"timeUs", 0}});
  (void)wait_for([&] { return agent.ask("playback.state", json::object())["result"].value("playheadUs", -1LL) == 0; }, 10s);
  agent.ask("playback.play", json::object());
  std::vector<std::pair<std::string, long long>> seen;
  json state;
  long long next = 0;
  (void)wait_for([&] {
    const std::string rgb = window_rgb(d, editor);
    state = agent.ask("playback.state", json::object())["result"];
    if (seen.size() < 6 && !rgb.empty() && state.value("playheadUs", 0LL) >= next)
      seen.emplace_back(rgb, state.value("playheadUs", 0LL)), next = seen.back().second + 330'000;
    return state.value("playheadUs", 0LL) >= 2'000'000 || state["playing"] != true;
  }, 20s);
  const json played = agent.ask("playback.state", json::object())["result"]["frames"];
  agent.ask("playback.pause", json::object());
  EXPECT_TRUE(played.is_object()) << name;
  const int due = played.value("due", -1), painted = played.value("painted", -1), exact = played.value("exact", -1);
  std::printf("%s, playing 2 s: %d frames due, %d painted (%.0f %%), %d of them exact\n", name.c_str(), due, painted,
              due > 0 ? 100.0 * painted / due : 0.0, exact);
  EXPECT_LE(painted, due) << name;
  EXPECT_LE(exact, painted) << name;
  // A document the compositor refuses plays the nearest one it draws, with
  // the mark, where the exact frame is not drawn in time: it paints while it
  // plays. How many of the due frames it paints is the machine's speed (the
  // share is printed above and measured in the preview benches), so it is
  // not held here.
  EXPECT_GT(painted, 0) << name << ": " << played.dump();
  int others = 0;
  std::vector<std::string> pictures;
  for (const auto& [rgb, at] : seen) pictures.push_back(rgb);
  const std::vector<std::string> shown = window_planes(pictures, "played");
  ASSERT_EQ(shown.size(), seen.size()) << name;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    const int at = int(seen[i].second * g_presentation.fps / 1'000'000);
    const std::string& planes = shown[i];
    const auto [own, own_at] = best_luma_db(planes, film, at - 4, at + 1);
    const double other = best_luma_db(planes, unedited, at - 4, at + 1).first;
    // Where the two documents differ there, a picture that is the unedited
    // one's (to 35 dB) and far closer to it is that document's. A picture
    // left from before playing matches neither. The routes that export the
    // two apart draw a frame both share to 34.8 dB or more (measured over
    // the runs' logs: a frame before the text overlay's start, painted a
    // frame or two behind the playhead, came to 34.8), and the frames an
    // edit changes part them to 30.6 dB or less: the two are told apart
    // between.
    const double apart = own_at < int(unedited.size()) ? luma_db(film[own_at], unedited[own_at]) : 0;
    const bool another = apart < 32.5 && other >= 35.0 && other > own + 3.0;
    others += another;
    std::printf("%s, played picture at %.2f s: luma %.1f dB to its export, %.1f dB to the unedited one's (%.1f dB apart)%s\n",
                name.c_str(), seen[i].second / 1e6, own, other, apart, another ? ": the unedited document's" : "");
    if (another) keep_ppm(seen[i].first, "variant-played-other-" + std::to_string(name.size()) + "-" + std::to_string(i));
  }
  EXPECT_EQ(others, 0) << name << ": pictures of the unedited document shown while playing";
}

// Every variant in the one running editor: `saved` saves the project by
// hand and returns its file once it holds the revision given. The times of
// each are picked from `random` within its export.
void expect_variants_preview_as_exported(Bridge& agent, Display* d, ::Window editor,
                                         const std::function<json(long long)>& saved, std::mt19937& random) {
  std::string failure;
  const fs::path unedited_film = tmp() / "unedited.mp4";
  const std::string unedited_route = export_as_dialog(agent, unedited_film, failure);
  ASSERT_FALSE(unedited_route.empty()) << "the unedited presentation: " << failure;
  const std::vector<std::string> unedited = film_planes(unedited_film);
  std::printf("the unedited presentation: %zu frames exported through %s (%s)\n", unedited.size(), unedited_route.c_str(),
              run("ffprobe -v error -show_entries stream=width,height,r_frame_rate -of csv=p=0 '" + unedited_film.string() + "'").c_str());
  std::string before = window_rgb(d, editor);
  std::vector<std::string> table;
  const char* only = std::getenv("VEXLO_VARIANT");
  for (const Variant& v : kVariants) {
    if (only && *only && std::to_string(&v - kVariants) != only) continue;
    SCOPED_TRACE(v.name);
    const auto started = std::chrono::steady_clock::now();
    const int edits = v.edit(agent, d, editor);
    const json doc = saved(ready_state(agent)["revision"].get<long long>());
    ASSERT_TRUE(doc.is_object()) << v.name << ": never saved";
    if (&v - kVariants == 6) {
      const auto keys = transform_keys(doc);
      for (const auto& [property, t, value] : keys) std::printf("%s keyed at %.3f s: %.3f\n", property.c_str(), t / 1e6, value);
      using Key = std::tuple<std::string, long long, double>;
      const std::vector<Key> expected = {Key{"scaleX", 1'000'000, 1.0}, Key{"scaleX", 2'500'000, 1.5},
                                         Key{"scaleY", 1'000'000, 1.0}, Key{"scaleY", 2'500'000, 1.5}};
      EXPECT_EQ(keys, expected) << "the scale keyed at 1 s and 2.5 s on both axes";
    }
    const fs::path out = tmp() / "variant.mp4";
    const std::string route = export_as_dialog(agent, out, failure);
    ASSERT_FALSE(route.empty()) << v.name << ": " << failure;
    const std::vector<std::string> film = film_planes(out);
    ASSERT_GT(film.size(), 10u) << v.name << ": " << run("ffprobe -v error -show_entries stream=width,height,r_frame_rate,nb_frames -of csv=p=0 '" + out.string() + "'");
    std::uniform_int_distribution<int> pick(0, int(film.size()) - 1);
    test_yuv::PlanePsnr least{99, 99, 99};
    // Each time's picture as it settled, measured once all ten are in.
    struct Settled {
      int n;
      std::string picture;
      double seconds;
    };
    std::vector<Settled> settled;
    std::set<int> picked;
    int last = -1;
    double kept_apart = 99;
    for (int i = 0; i < 10; ++i) {
      int n = pick(random);
      while (!picked.insert(n).second) n = pick(random);
      // A frame the export draws as the one before (a still stretch of the
      // recording, slowed) shows no change to wait for.
      // Nor does a jump to where the playhead stands already (the variant's
      // edit made there, run alone with VEXLO_VARIANT).
      const int fps = g_presentation.fps;
      const long long at = (static_cast<long long>(n) * 1'000'000 + fps - 1) / fps;
      const bool alike = (last >= 0 && luma_db(film[n], film[last]) >= 50.0) ||
                         agent.ask("playback.state", json::object())["result"].value("playheadUs", -1LL) == at;
      last = n;
      agent.ask("playback.seek", {{"timeUs", at}});
      std::string shown;
      const auto asked = std::chrono::steady_clock::now();
      ASSERT_TRUE(settled_picture(agent, d, editor, alike ? std::string() : before, shown))
          << v.name << ": frame " << n << " never settled (" << agent.ask("playback.state", json::object()).dump() << ")"
          << keep_window(d, editor, std::string("variant-not-exact-") + std::to_string(n));
      before = shown;
      settled.push_back({n, shown, std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()});
      // The pictures kept to be looked at: of the time the edit shows most,
      // where the export is furthest from the unedited one's.
      const double apart = n < int(unedited.size()) ? luma_db(film[n], unedited[n]) : 0;
      if (i == 0 || apart < kept_apart) {
        kept_apart = apart;
        const std::string kept = std::string("variant-") + std::to_string(&v - kVariants);
        keep_ppm(shown, kept + "-preview");
        keep_ppm(film_frames(out, "rgb24", n + 1).back(), kept + "-export");
        keep_window(d, editor, kept + "-window");
      }
    }
    std::vector<std::string> pictures;
    for (const Settled& s : settled) pictures.push_back(s.picture);
    const std::vector<std::string> planes = window_planes(pictures, "variant");
    ASSERT_EQ(planes.size(), settled.size()) << v.name;
    for (std::size_t i = 0; i < settled.size(); ++i) {
      const int n = settled[i].n;
      const test_yuv::PlanePsnr db = test_yuv::yuv420_psnr(planes[i], film[n], kW, kH);
      std::printf("%s, frame %d settled in %.1f s: PSNR Y %.1f U %.1f V %.1f dB\n", v.name, n, settled[i].seconds, db.y,
                  db.u, db.v);
      least = {std::min(least.y, db.y), std::min(least.u, db.u), std::min(least.v, db.v)};
      EXPECT_GE(db.y, v.least_y) << v.name << ": frame " << n;
      EXPECT_GE(db.u, 38.0) << v.name << ": frame " << n;
      EXPECT_GE(db.v, 38.0) << v.name << ": frame " << n;
    }
    play_and_count(agent, d, editor, v.name, film, unedited);
    char row[256];
    std::snprintf(row, sizeof row, "%-32s %-10s Y %5.1f U %5.1f V %5.1f dB (%.0f s)", v.name, route.c_str(), least.y, least.u,
                  least.v, std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    table.push_back(row);
    // The next variant's first frame differs from the last one played.
    before = window_rgb(d, editor);
    for (int i = 0; i < edits; ++i)
      EXPECT_TRUE(wait_for([&] { return agent.ask("editor.history", {{"action", "undo"}})["ok"] == true; }, 30s)) << v.name;
  }
  std::printf("least PSNR over the ten times of each variant:\n");
  for (const std::string& row : table) std::printf("  %s\n", row.c_str());
}

// The preview's picture in the window as the parity test finds it, held to
// the sequence's shape, in even sizes as an export is asked for: a fraction
// of a column the canvas blends into the stage is left out. A scan stops
// early where the picture matches the stage (the pointer drawn on it, or
// the recorded screen, may be as light), never late: the side shorter than
// the other's shape gives is the one cut short.
bool find_presentation_picture(Display* d, ::Window w) {
  if (!find_picture(d, w)) return false;
  const double shaped = double(kH) * g_presentation.width / g_presentation.height;
  if (kW < shaped - 2) kW = int(shaped);
  if (kW > shaped + 2) kH = int(double(kW) * g_presentation.height / g_presentation.width);
  kW &= ~1, kH &= ~1;
  return true;
}

// A window over the whole screen, beneath every other, showing the first
// frame of the test picture: what the presentation records.
::Window show_pattern(Display* d) {
  return show_still_under_windows(
      d, run("ffmpeg -v error -f lavfi -i testsrc2=size=1920x1080:rate=1 -frames:v 1 -f rawvideo -pix_fmt bgra -"), 1920,
      1080);
}

// Ctrl+Alt+P, a drag over most of the screen, four and a half seconds with
// the pointer moved across it and clicked twice early on, Ctrl+Alt+S: the package the
// recorder publishes beside the video, or nothing.
std::optional<fs::path> record_presentation(Display* d) {
  namespace keys = presentation_keys;
  constexpr int x0 = 160, y0 = 90, x1 = 1760, y1 = 990;
  if (!keys::overlay_ready(d) || !keys::take_area(d, {x0, y0, x1, y1}, 0ms) || !keys::recording(d)) return std::nullopt;
  // The recording's own length, four and a half seconds however loaded the
  // machine: the pointer crosses the area in steps and clicks at 0.7 s and
  // 1.8 s on the way.
  keys::glide(
      4.5, 150ms, [&](int step) { return std::pair{x0 + 200 + (step * 40) % 1200, y0 + 250 + (step % 5) * 60}; },
      [](double t, int clicks) { return (clicks == 0 && t >= 0.7) || (clicks == 1 && t >= 1.8); });
  keys::stop(d);
  return keys::published_package(60s);
}

// A picture on a track of its own above the recording, from 0.5 s to 2.5 s,
// the track hidden until a variant shows it: written into the package
// before the editor opens it, as another session would have left it.
void add_hidden_image_track(const fs::path& package) {
  json doc = json::parse(std::ifstream(package / "project.json"), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  const fs::path picture = ffmpeg_file("picture.png", "-f lavfi -i testsrc=size=640x360 -frames:v 1");
  doc["assets"]["picture"] = asset_of("picture", package, picture, "image");
  json track = track_of("image-track", "overlay", {clip_of("picture-clip", "picture", 500'000, 2'000'000)});
  track["visible"] = false;
  doc["tracks"]["image-track"] = std::move(track);
  json& trackIds = doc["sequences"][doc["activeSequenceId"].get<std::string>()]["trackIds"];
  trackIds.insert(trackIds.begin(), "image-track");
  std::ofstream(package / "project.json", std::ios::trunc) << doc.dump(1);
}

// The whole run in one start of the program: the recording, the editor
// opened on it, and every variant.
void presentation_variants(Display* d) {
  // Each figure seen as it comes, in a run's log as on a terminal.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d)) << "openbox did not start";
  g_presentation = {};
  g_presentation.pattern = show_pattern(d);
  ASSERT_NE(g_presentation.pattern, 0u) << "no screen still";
  ASSERT_TRUE(save_recording_settings("en", false, 30));
  fs::remove(Bridge::session_file());
  unsetenv("VEXLO_OPEN_NLE");
  unsetenv("VEXLO_NLE_PROJECT");
  setenv("VEXLO_AGENT_BRIDGE", "1", 1);
  const auto start = std::chrono::steady_clock::now();
  const auto since = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  Program program(program_log());
  ASSERT_TRUE(program.ok());
  Bridge agent;
  ASSERT_TRUE(agent.connect_from_session_file());
  const std::optional<fs::path> package = record_presentation(d);
  ASSERT_TRUE(package) << "no presentation package was published";
  std::printf("the presentation recorded and published at %.1f s\n", since());
  g_presentation.package = *package;
  ASSERT_NO_FATAL_FAILURE(add_hidden_image_track(*package));
  const json opened = agent.ask("workspace.open", {{"projectPath", package->string()}}, 120000);
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  ASSERT_TRUE(wait_for([&] { return agent.ask("bridge.status", json::object())["result"]["editor"]["attached"] == true; }, 90s));
  const json first = ready_state(agent);
  ::Window editor = 0;
  ASSERT_TRUE(wait_for([&] {
    editor = static_cast<::Window>(
        std::strtoul(run("xdotool search --onlyvisible --classname '^nle-editor$' | head -1").c_str(), nullptr, 10));
    return editor != 0;
  }, 60s));
  json timeline;
  (void)wait_for([&] {
    timeline = agent.ask("editor.readTimeline", {{"limit", 200}});
    return timeline["result"].value("total", 0) > 0;
  }, 30s);
  for (const json& clip : timeline["result"]["clips"])
    if (clip.value("track", "").rfind("video-track-", 0) == 0 && g_presentation.clip.empty()) {
      g_presentation.clip = clip["id"].get<std::string>();
      g_presentation.track = clip["track"].get<std::string>();
      for (const json& e : clip["effects"])
        if (e.value("kind", "") == "zoom") g_presentation.zoom = e["id"].get<std::string>();
    }
  ASSERT_FALSE(g_presentation.clip.empty()) << "no recording on the timeline: " << timeline.dump();
  EXPECT_FALSE(g_presentation.zoom.empty()) << "the recording came without its zoom";
  std::printf("the editor shows the presentation at %.1f s (revision %lld)\n", since(), first["revision"].get<long long>());

  {
    const json doc = json::parse(std::ifstream(*package / "project.json"), nullptr, false);
    const json& s = doc["sequences"][doc["activeSequenceId"].get<std::string>()];
    g_presentation.fps = int(std::lround(s["frameRate"]["numerator"].get<double>() / s["frameRate"]["denominator"].get<double>()));
    g_presentation.width = s["width"].get<int>(), g_presentation.height = s["height"].get<int>();
    std::printf("the presentation's sequence: %dx%d at %d frames a second, %.2f s\n", g_presentation.width,
                g_presentation.height, g_presentation.fps, s.value("durationUs", 0LL) / 1e6);
  }
  agent.ask("playback.seek", {{"timeUs", 500'000}});
  ASSERT_TRUE(wait_for([&] { return exact_picture_settled(agent, d, editor, find_presentation_picture); }, 60s)) << "the preview never showed an exact picture (" << agent.ask("playback.state", json::object()).dump() << ")"
           << keep_window(d, editor, "variants-not-exact");
  keep_window(d, editor, "variants-opened");
  std::printf("the presentation's picture at %d,%d %dx%d\n", kX0, kY0, kW, kH);

  const char* given = std::getenv("VEXLO_VARIANTS_SEED");
  const unsigned seed = given && *given ? unsigned(std::strtoul(given, nullptr, 10)) : std::random_device{}();
  std::printf("the variants' times are picked with seed %u (VEXLO_VARIANTS_SEED=%u picks them again)\n", seed, seed);
  std::mt19937 random(seed);
  expect_variants_preview_as_exported(agent, d, editor, [&](long long revision) {
    const auto holds = [&] {
      const json file = json::parse(std::ifstream(*package / "project.json"), nullptr, false);
      return file.is_object() && file.value("revision", -1LL) == revision ? file : json();
    };
    json file;
    (void)wait_for([&] {
      run("xdotool windowfocus " + std::to_string(editor) + " mousemove --window " + std::to_string(editor) +
          " 100 600 click 1 key --clearmodifiers ctrl+s 2>/dev/null");
      return wait_for([&] { return !(file = holds()).is_null(); }, 5s);
    }, 60s);
    return file;
  }, random);
  std::printf("every variant measured at %.1f s\n", since());
  std::error_code ec;
  fs::copy_file(tmp() / "vexlo.stderr", fs::path(std::getenv("VEXLO_BUILD_DIR")) / "test-shots" / "editor-preview" / "variants.log",
                fs::copy_options::overwrite_existing, ec);
  XDestroyWindow(d, g_presentation.pattern);
}

}  // namespace
}  // namespace vexlo::test
