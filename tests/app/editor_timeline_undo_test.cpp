// Every edit of the timeline edits test undone and redone in the real
// program with the editor's own keys, as a person would: after each edit
// the page's document is kept; then Ctrl+Z, pressed once per edit, brings
// back each document as it stood before that edit, down to the empty
// montage the project began with, which Ctrl+S saves; Ctrl+Shift+Z, once
// per edit, brings back each edited document in turn. The program is then
// killed hard, and the next start, from the saved montage and the redos'
// journal lines, holds the fully edited document.
//
// The page's document after each key is the one its recovery journal
// holds: the saved project file (or its newest checkpoint) with the
// journal's lines laid over it, as the program's own recovery lays them.
// The page is never waited for by the clock: the test waits for the line
// each key writes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "../capture/program_fixture.h"
#include "../capture/x11_fixture.h"
#include "../capture/overlay_probe.h"
#include "empty_montage.h"
#include "program_agent.h"
#include "editor_window.h"
#include "editor_timeline_steps.h"

namespace vexlo::test {
namespace {

using nlohmann::json;

json read_json(const fs::path& file) {
  std::ifstream in(file);
  return json::parse(in, nullptr, false);
}

// The saved project, or its newest checkpoint when that is later, with the
// journal's lines of each next revision laid over it: each patch replaces
// or removes one sequence, asset or track.
json journalled_document(const fs::path& package) {
  json doc = read_json(package / "project.json");
  if (!doc.is_object()) return doc;
  std::vector<fs::path> checkpoints;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(package / "recovery" / "checkpoints", ec))
    if (entry.path().extension() == ".json") checkpoints.push_back(entry.path());
  if (!checkpoints.empty()) {
    // Zero-padded revisions: the greatest name is the newest.
    const json newest = read_json(*std::max_element(checkpoints.begin(), checkpoints.end()));
    if (newest.is_object() && newest.value("revision", 0) > doc.value("revision", 0)) doc = newest;
  }
  std::ifstream in(package / "recovery" / "journal.jsonl");
  for (std::string text; std::getline(in, text);) {
    const json line = json::parse(text, nullptr, false);
    if (!line.is_object() || line.value("revision", 0) != doc.value("revision", 0) + 1) continue;
    for (const json& patch : line["patches"]) {
      const std::string kind = patch["kind"];
      json& members = doc[kind == "sequence" ? "sequences" : kind == "asset" ? "assets" : "tracks"];
      if (patch.contains("after") && !patch["after"].is_null())
        members[patch["id"].get<std::string>()] = patch["after"];
      else
        members.erase(patch["id"].get<std::string>());
    }
    doc["revision"] = line["revision"];
  }
  return doc;
}

// What an undo restores: everything but the count of edits and the time
// of the last save.
json content(json doc) {
  if (doc.is_object())
    for (const char* key : {"revision", "updatedAt"}) doc.erase(key);
  return doc;
}

class EditorTimelineUndo : public TimelineEditsWindow {
 protected:
  // The test reads documents, and of pictures only whether the preview is
  // black: a 360-line recording at 4 frames a second in a sequence of its
  // size and rate, whose title card renders 16 frames, not the 120 it would
  // at 30 (the preview lays a 16:9 sequence out the same at any size, so
  // every point of the window stands, and every time the edits are made at,
  // to the half second, is a whole frame at 4).
  static constexpr CounterRecording kCounter{.seconds = 10, .height = 360, .fps = 4};
  EditorTimelineUndo() : TimelineEditsWindow("editor-timeline-undo", kCounter) {}

  long revision() { return journalled_document(p_).value("revision", -1L); }

  // Whether the middle of the preview shows only the empty montage's black:
  // no picture of an earlier document is left on it.
  bool preview_black() {
    constexpr int kX = 420, kY = 120, kW = 560, kH = 300;  // inside the preview at 1440x900
    XImage* image = XGetImage(d_, editor_, kX, kY, kW, kH, AllPlanes, ZPixmap);
    if (!image) return false;
    bool black = true;
    for (int y = 0; y < kH && black; y += 4)
      for (int x = 0; x < kW && black; x += 4) {
        const unsigned long p = XGetPixel(image, x, y);
        black = ((p >> 16) & 0xFF) < 24 && ((p >> 8) & 0xFF) < 24 && (p & 0xFF) < 24;
      }
    XDestroyImage(image);
    return black;
  }

  // One press of a history key, with the focus off the inspector's fields
  // (a field takes its own Ctrl+Z), and the one journal line it writes.
  ::testing::AssertionResult press(const std::string& keys) {
    const long want = revision() + 1;
    click(kBin);
    key(keys);
    if (wait_for([&] { return revision() >= want; }, 60s) && revision() == want) return ::testing::AssertionSuccess();
    keep_png("failed");
    return ::testing::AssertionFailure() << keys << ": the document is at revision " << revision() << ", not " << want;
  }
};

TEST_F(EditorTimelineUndo, EveryEditUndoesAndRedoesThroughAHardKill) {
  WindowManager wm;
  ASSERT_TRUE(wm.wait_running(d_)) << "openbox did not start";
  p_ = tmp() / "Film.vexlo";
  ASSERT_TRUE(create_empty_project(p_, kCounter.height * 16 / 9, kCounter.height, kCounter.fps));
  const json start = journalled_document(p_);
  ASSERT_TRUE(start.is_object());
  std::vector<std::string> names;
  std::vector<json> edited;
  setenv("VEXLO_NLE_PROJECT", p_.c_str(), 1);
  {
    Program program(tmp() / "undo.log");
    ASSERT_TRUE(program.ok());
    ASSERT_TRUE(editor_shown()) << "the editor window never showed";
    ASSERT_TRUE(edit_everything([&](const std::string& what) {
      names.push_back(what);
      edited.push_back(journalled_document(p_));
    }));
    ASSERT_EQ(edited.size(), 21u);
    for (std::size_t i = 0; i < edited.size(); ++i)
      ASSERT_NE(content(edited[i]), content(i == 0 ? start : edited[i - 1])) << names[i] << " changed nothing";
    keep_png("edited");

    for (std::size_t i = edited.size(); i-- > 0;) {
      ASSERT_TRUE(press("ctrl+z")) << "undoing " << names[i];
      const json& before = i == 0 ? start : edited[i - 1];
      ASSERT_EQ(json::diff(content(before), content(journalled_document(p_))), json::array()) << "undoing " << names[i];
    }
    // The page's own document, saved: the montage the project began with.
    const long undone = revision();
    ASSERT_TRUE(wait_for(
        [&] {
          click(kBin);
          key("ctrl+s");
          return read_json(p_ / "project.json").value("revision", -1L) == undone;
        },
        60s))
        << "Ctrl+S did not save the undone document";
    EXPECT_EQ(json::diff(content(start), content(read_json(p_ / "project.json"))), json::array());
    // Quick undos outrun the preview's exact frames, which it draws one at a
    // time, the newest state next: it catches up, and never keeps an
    // earlier document's picture.
    const bool caught_up = wait_for([&] { return preview_black(); }, 30s);
    keep_png("undone");
    ASSERT_TRUE(caught_up) << "the preview still shows a picture of an undone document";

    for (std::size_t i = 0; i < edited.size(); ++i) {
      ASSERT_TRUE(press("ctrl+shift+z")) << "redoing " << names[i];
      ASSERT_EQ(json::diff(content(edited[i]), content(journalled_document(p_))), json::array()) << "redoing " << names[i];
    }
    keep_png("redone");
    program.kill_hard();
  }

  Program again(tmp() / "again.log");
  unsetenv("VEXLO_NLE_PROJECT");
  ASSERT_TRUE(editor_shown()) << "the editor window never showed again";
  const long redone = revision();
  ASSERT_TRUE(wait_for(
      [&] {
        click(kBin);
        key("ctrl+s");
        return read_json(p_ / "project.json").value("revision", -1L) == redone;
      },
      60s))
      << "Ctrl+S did not save the recovered document";
  keep_png("recovered");
  EXPECT_EQ(json::diff(content(edited.back()), content(read_json(p_ / "project.json"))), json::array());
}

}  // namespace
}  // namespace vexlo::test
