// The program's end while the editor rests paused on a document it draws
// through the export's graph, in the real program under a window manager:
// a "Title card" motion template over a recording slowed to half its
// speed, played for two seconds, paused and stepped back, leaves the
// graph's runs prepared for the next play (their FFmpeg processes children
// of the program). A step on then asks a frame of a run that draws nothing
// (the program's FFmpeg stalls the graph's runs from then on, as a graph
// far slower than its frames on a loaded machine looks to the ask waiting
// on it). SIGTERM ends the program within a bound all the same, with none
// of those processes, nor any process of their groups, left alive.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "export_frames.h"
#include "program_agent.h"
#include "editor_window.h"
#include "paused_preview.h"

namespace vexlo::test {
namespace {

using nlohmann::json;
namespace pp = paused_preview;

constexpr int kExitFps = 30;
// A clean end takes a few seconds on a loaded machine (the pages' last
// words, the web engine's processes given two); one that waits on a run
// prepared for a play never comes.
constexpr auto kExitBound = 30s;

// One process as /proc tells it: its parent, its group and when it began
// (which tells it from a later process given the same id).
struct ProcessEntry {
  int pid = 0, parent = 0, group = 0;
  std::string name;
  unsigned long long started = 0;
};

std::optional<ProcessEntry> process_entry(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const std::size_t open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos) return std::nullopt;
  ProcessEntry e;
  e.pid = pid;
  e.name = text.substr(open + 1, close - open - 1);
  std::istringstream rest(text.substr(close + 2));
  std::string state, field;
  rest >> state >> e.parent >> e.group;
  // Fields 6 to 21 lie between the group and the start time (field 22).
  for (int i = 6; i <= 21; ++i) rest >> field;
  rest >> e.started;
  if (state == "Z") return std::nullopt;
  return e;
}

std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> out;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (auto e = process_entry(std::stoi(name))) out.push_back(*e);
  }
  return out;
}

// The program's FFmpeg children.
std::vector<ProcessEntry> ffmpeg_children(int program) {
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& e : all_processes())
    if (e.parent == program && e.name == "ffmpeg") out.push_back(e);
  return out;
}

// Every process below the program, for a failure's message.
std::vector<ProcessEntry> descendants(int program) {
  const std::vector<ProcessEntry> all = all_processes();
  std::vector<ProcessEntry> out;
  std::vector<int> parents{program};
  while (!parents.empty()) {
    const int parent = parents.back();
    parents.pop_back();
    for (const ProcessEntry& e : all)
      if (e.parent == parent) out.push_back(e), parents.push_back(e.pid);
  }
  return out;
}

// Those of `before`, and the other processes of their groups, alive now.
std::vector<ProcessEntry> still_alive(const std::vector<ProcessEntry>& before) {
  std::vector<ProcessEntry> out;
  for (const ProcessEntry& e : all_processes())
    for (const ProcessEntry& b : before)
      if ((e.pid == b.pid && e.started == b.started) || e.group == b.group) {
        out.push_back(e);
        break;
      }
  return out;
}

std::string listed(const std::vector<ProcessEntry>& processes) {
  std::string text;
  for (const ProcessEntry& e : processes) text += " " + e.name + " " + std::to_string(e.pid);
  return text.empty() ? " none" : text;
}

// What the program's threads wait in, by name, for a failure's message.
std::string threads_of(int pid) {
  std::string text;
  std::error_code ec;
  for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end; it.increment(ec)) {
    std::ifstream comm(it->path() / "comm"), wchan(it->path() / "wchan");
    std::string name, waits;
    std::getline(comm, name);
    std::getline(wchan, waits);
    text += "  " + it->path().filename().string() + " " + name + " in " + waits + "\n";
  }
  return text;
}

// The recording's clip on the timeline; empty while there is none.
std::string recording_clip(Bridge& agent) {
  const json timeline = agent.ask("editor.readTimeline", {{"limit", 200}})["result"];
  for (const json& c : timeline["clips"])
    if (c.value("track", "").rfind("video", 0) == 0) return c.value("id", "");
  return "";
}

// The FFmpeg the program is given: the system's, except that once `stall`
// exists a run of the preview's graph (the one road that hands FFmpeg its
// graph as a script) draws nothing, as a graph far slower than its frames
// on a loaded machine looks to the ask waiting on it.
fs::path stalling_ffmpeg(const fs::path& folder, const fs::path& stall) {
  fs::create_directories(folder);
  const fs::path tool = folder / "ffmpeg";
  std::ofstream(tool) << "#!/bin/sh\n"
                      << "case \" $* \" in *\" -filter_complex_script \"*)\n"
                      << "  if [ -e '" << stall.string() << "' ]; then sleep 600; fi ;;\n"
                      << "esac\n"
                      << "exec '" << run("command -v ffmpeg | tr -d '\\n'") << "' \"$@\"\n";
  fs::permissions(tool, fs::perms::owner_all);
  return folder;
}

// The program's children that stand in for a stalled graph run.
bool stalled_run(int program) {
  const std::vector<ProcessEntry> all = all_processes();
  for (const ProcessEntry& e : all)
    if (e.name == "sleep")
      for (const ProcessEntry& p : all)
        if (p.pid == e.parent && p.parent == program) return true;
  return false;
}

class TemplateExit : public PausedPreviewTest {
 protected:
  TemplateExit() : PausedPreviewTest("editor-template-exit") {}
};

TEST_F(TemplateExit, PausedAfterPlayingTheProgramEndsOnSigtermWithNoGraphRunLeft) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  const fs::path recording = tmp() / "counter-8s.mp4";
  make_counter_recording(recording, {8, 360, kExitFps});
  ASSERT_TRUE(fs::exists(recording));
  const fs::path stall = tmp() / "stall-graph-runs";
  setenv("VEXLO_FFMPEG_DIR", stalling_ffmpeg(tmp() / "tools", stall).c_str(), 1);
  std::optional<Program> program;
  Bridge agent;
  std::string seen;
  ASSERT_NO_FATAL_FAILURE(open_on_recording(recording, kExitFps, "template-exit.log", program, agent, seen));
  unsetenv("VEXLO_FFMPEG_DIR");
  std::string clip;
  ASSERT_TRUE(wait_for([&] { return !(clip = recording_clip(agent)).empty(); }, 30s)) << "the recording was never placed";
  // Slowed to half its speed: a retimed clip the compositor refuses, which
  // the preview draws through the export's graph.
  const json retimed =
      pp::edit(agent, "editor.applyCommands", {{"commands", {{{"type", "retime"}, {"clipId", clip}, {"speed", 0.5}}}}});
  ASSERT_EQ(retimed["ok"], true) << retimed.dump();
  // A render may take minutes on a loaded machine.
  const json made = agent.ask("motion.create", {{"expectedRevision", pp::editor_state(agent)["revision"]},
                                                {"templateId", "title-card"}, {"durationUs", 4'000'000}}, 600000);
  ASSERT_EQ(made["ok"], true) << made.dump();
  const json placed = pp::edit(agent, "motion.place", {{"assetId", made["result"]["assetId"]}, {"atUs", 500'000}});
  ASSERT_EQ(placed["ok"], true) << placed.dump();

  // The card's paused frame drawn by the graph, then two seconds played
  // and paused inside the card.
  agent.ask("playback.seek", {{"timeUs", 1'000'000}});
  std::optional<pp::Box> box;
  ASSERT_TRUE(wait_for([&] { return pp::exact_unmarked(agent) && (box = pp::find_box(d_, editor_, 16.0 / 9.0)); }, 90s))
      << "the preview never showed an exact picture: " << pp::preview_state(agent).dump() << (keep_png("no-picture"), "");
  keep_png("paused-before-play");
  agent.ask("playback.play", json::object());
  std::this_thread::sleep_for(2s);
  keep_png("playing");
  agent.ask("playback.pause", json::object());
  const long long paused_at = pp::preview_state(agent).value("playheadUs", 0LL);
  note("paused at " + std::to_string(paused_at) + " us");
  // A step back inside the card, as a person looks again at what played:
  // its frame is the graph's, and the runs for a play from it are started
  // while it rests.
  agent.ask("playback.seek", {{"timeUs", 2'000'000}});

  // The paused frame's run and those prepared for the next play: FFmpeg
  // children of the program while it rests (a prepared run that has drawn
  // its stretch ends; the paused run waits with its frames read ahead).
  std::vector<ProcessEntry> runs;
  ASSERT_TRUE(wait_for([&] { return (runs = ffmpeg_children(program->pid())).size() >= 2; }, 60s))
      << "no run was prepared while paused:" << listed(runs) << "; below the program:"
      << listed(descendants(program->pid())) << "; " << pp::preview_state(agent).dump();
  note("going while paused:" + listed(runs));
  keep_png("paused-prepared");

  // Another step, its frame still drawing as the program is asked to end:
  // its run stalls, and the ask waits on it.
  std::ofstream(stall).put('\n');
  agent.ask("playback.seek", {{"timeUs", 4'000'000}});
  ASSERT_TRUE(wait_for([&] { return stalled_run(program->pid()); }, 30s))
      << "no run was started for the step; below the program:" << listed(descendants(program->pid()));
  for (const ProcessEntry& e : descendants(program->pid()))
    if (e.name == "ffmpeg" || e.name == "sleep") runs.push_back(e);
  ::kill(program->pid(), SIGTERM);
  const auto asked = std::chrono::steady_clock::now();
  const int pid = program->pid();
  std::string waiting;
  const std::optional<int> ended = program->wait_exit(kExitBound);
  if (!ended) waiting = threads_of(pid);
  EXPECT_TRUE(ended.has_value()) << "the program still ran " << kExitBound.count()
                                 << " s after SIGTERM; its threads:\n" << waiting
                                 << "its FFmpeg children:" << listed(ffmpeg_children(pid));
  if (ended) {
    note("the program ended " +
         std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count()) +
         " s after SIGTERM");
    EXPECT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0) << "wait status " << *ended;
  }
  const std::vector<ProcessEntry> left = still_alive(runs);
  EXPECT_TRUE(left.empty()) << "left alive:" << listed(left);
}

}  // namespace
}  // namespace vexlo::test
