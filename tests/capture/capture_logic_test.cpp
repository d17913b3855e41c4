// Admissions, the overlay update gate, smart targets, the selection crop and
// the monitor an item editor opens on.
#include <gtest/gtest.h>

#include "vexlo/capture/capture_session.h"
#include "vexlo/capture/editor_monitor.h"
#include "vexlo/capture/overlay_update_gate.h"
#include "vexlo/capture/quick_overlay_state.h"
#include "vexlo/capture/selection.h"
#include "vexlo/capture/smart_targets.h"

namespace vexlo::capture {
namespace {

// Exercises the capture's decisions on plain values, with no screen or real window: who may
// submit, when overlays may change, which windows are offered as targets, which pixels a selection
// yields and where an editor opens. An admission lives in an optional that a successful check
// empties, and the gate moves from armed through bound to frozen, so the order of calls in those
// tests is part of what they check. The others feed tables or small lists to functions and compare
// the results. Refusals are told apart by error code, not by message.
std::string code_of(const Error& e) { return e.code; }

TEST(OverlayLabels, MonitorNumbers) {
  // A label can carry a number without being canonical: "overlay-01" and "overlay-+1" both read as
  // 1, but only "overlay-1" is the proper spelling. The last two rows sit on either side of the
  // 64-bit limit, where one more is refused instead of wrapping to 0.
  struct Case {
    const char* label;
    std::optional<std::uint64_t> n;
    bool canonical;
  } cases[] = {
      {"overlay-0", 0, true},       {"overlay-12", 12, true},   {"overlay-01", 1, false}, {"overlay-+1", 1, false},
      {"overlay-", std::nullopt, false}, {"overlay-+", std::nullopt, false}, {"overlay--1", std::nullopt, false},
      {"overlay-1x", std::nullopt, false}, {"main", std::nullopt, false},
      {"overlay-18446744073709551615", 18446744073709551615ull, true},
      {"overlay-18446744073709551616", std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlay_monitor_number(c.label), c.n) << c.label;
    // Without a number there is nothing to compare the label with, so the canonical column counts
    // only in rows that have one.
    if (c.n) {
  EXPECT_EQ(is_canonical_overlay_label(c.label, *c.n), c.canonical) << c.label;
    }
  }
}

TEST(CaptureAdmission, CallerCheckConsumesOnlyForAnAdmittedOverlay) {
  std::optional<ScreenshotAdmission> admission;
  EXPECT_EQ(code_of(check_capture_caller(admission, "overlay-0").error()), kCaptureAdmissionRequired);
  // Two overlays are admitted, which makes 0 and 1 the valid numbers and "overlay-2" the first one
  // out of range.
  admission = ScreenshotAdmission{2, {ScreenshotAdmissionMode::Kind::Group, 7, 0}};
  // "overlay-01" and "overlay-+1" name a number in range and are refused for their spelling alone.
  for (const char* refused : {"main", "overlay-2", "overlay-01", "overlay-+1", "quick-overlay"}) {
    EXPECT_EQ(code_of(check_capture_caller(admission, refused).error()), kCaptureCallerRejected) << refused;
    EXPECT_TRUE(admission.has_value()) << "stays open for the other windows";
  }
  auto mode = check_capture_caller(admission, "overlay-1");
  ASSERT_TRUE(mode.ok());
  EXPECT_EQ(mode->kind, ScreenshotAdmissionMode::Kind::Group);
  EXPECT_EQ(mode->generation, 7u);
  // The same caller is refused a moment later because its success used up the admission.
  EXPECT_EQ(code_of(check_capture_caller(admission, "overlay-1").error()), kCaptureAdmissionRequired);
}

TEST(OcrAdmission, NonceScreenAndLabelMustAllMatch) {
  std::optional<OcrAdmission> admission;
  EXPECT_EQ(code_of(check_ocr_caller(admission, "overlay-0", 0, "n").error()), kOcrAdmissionRequired);
  // An admission needs at least one screen and a nonce that is not empty. Both refusals leave the
  // slot free for the valid one that follows.
  EXPECT_EQ(code_of(issue_ocr_admission(admission, 0, "n", {}).error()), kOcrAdmissionInvalid);
  EXPECT_EQ(code_of(issue_ocr_admission(admission, 2, "", {}).error()), kOcrAdmissionInvalid);
  ASSERT_TRUE(issue_ocr_admission(admission, 2, "nonce-1", OcrCaptureBinding{4, 9, true}).ok());
  // While one admission is open a second cannot replace it; the first nonce still works further
  // down.
  EXPECT_EQ(code_of(issue_ocr_admission(admission, 2, "nonce-2", {}).error()), kOcrAdmissionInvalid);
  EXPECT_EQ(code_of(check_ocr_caller(admission, "overlay-0", 0, "").error()), kOcrCallerRejected);
  // The nonce is right, but the label says screen 1 and the argument says 0.
  EXPECT_EQ(code_of(check_ocr_caller(admission, "overlay-1", 0, "nonce-1").error()), kOcrCallerRejected);
  // Label and argument agree here, but with two screens the highest number is 1.
  EXPECT_EQ(code_of(check_ocr_caller(admission, "overlay-2", 2, "nonce-1").error()), kOcrCallerRejected);
  // The refusals above did not consume the admission; this first full match does, and hands back
  // the binding given when it was issued.
  auto binding = check_ocr_caller(admission, "overlay-1", 1, "nonce-1");
  ASSERT_TRUE(binding.ok());
  EXPECT_TRUE(binding->append);
  EXPECT_EQ(binding->sequence, 9u);
  EXPECT_FALSE(admission.has_value());
}

TEST(Guid, HyphenatedAndFresh) {
  auto a = new_guid(), b = new_guid();
  ASSERT_TRUE(a.ok() && b.ok());
  // Five groups of 8, 4, 4, 4 and 12 digits with four hyphens make 36 characters, the first hyphen
  // at 8 and the last at 23.
  EXPECT_EQ(a->size(), 36u);
  EXPECT_EQ((*a)[8], '-');
  EXPECT_EQ((*a)[23], '-');
  EXPECT_NE(*a, *b);
}

TEST(OverlayGate, AdmissionsAndPreparationsExcludeEachOther) {
  OverlayUpdateGate gate;
  {
    // The admission counts as active for as long as this object lives. The block ends it, and only
    // then can an update begin.
    auto admission = gate.admit_overlay_operation();
    ASSERT_TRUE(admission.ok());
    EXPECT_EQ(code_of(gate.begin_overlay_update().error()), kOverlayUpdateBusy);
  }
  EXPECT_EQ(gate.active_admissions(), 0u);
  auto token = gate.begin_overlay_update();
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(code_of(gate.admit_overlay_operation().error()), kOverlayUpdateFrozen);
  // An empty operation name is refused without spoiling the token, which is bound properly on the
  // next line.
  EXPECT_EQ(code_of(gate.bind_overlay_update_operation(*token, "").error()), kOverlayUpdateStaleOperation);
  ASSERT_TRUE(gate.bind_overlay_update_operation(*token, "41").ok());
  // Freezing takes the token over by move. From here the preparation is reached by its operation
  // name, "41".
  ASSERT_TRUE(gate.freeze_overlay_update(std::move(*token)).ok());
  EXPECT_EQ(code_of(gate.clear_overlay_update_operation("42").error()), kOverlayUpdateStaleOperation);
  {
    // A pin holds the frozen state in place: clearing fails inside this block and succeeds once
    // the pin is gone.
    auto pin = gate.pin_overlay_update("41");
    ASSERT_TRUE(pin.ok());
    EXPECT_TRUE(gate.verify_overlay_update_pin(*pin).ok());
    EXPECT_EQ(code_of(gate.clear_overlay_update_operation("41").error()), kOverlayUpdatePinned);
  }
  ASSERT_TRUE(gate.clear_overlay_update_operation("41").ok());
  EXPECT_TRUE(gate.admit_overlay_operation().ok());
}

TEST(OverlayGate, AbandonedAndStaleTokens) {
  OverlayUpdateGate gate;
  { auto token = gate.begin_overlay_update(); }
  // The admission made here is a temporary that ends with the statement; otherwise the next
  // begin_overlay_update would find the gate busy.
  EXPECT_TRUE(gate.admit_overlay_operation().ok()) << "a dropped armed token frees the gate";
  auto token = gate.begin_overlay_update();
  ASSERT_TRUE(token.ok());
  // Freezing before binding fails and abandons the preparation.
  EXPECT_EQ(code_of(gate.freeze_overlay_update(std::move(*token)).error()), kOverlayUpdateStaleGeneration);
  EXPECT_TRUE(gate.admit_overlay_operation().ok());
  // A pin of a cleared preparation is stale once a new one began.
  auto t1 = gate.begin_overlay_update();
  ASSERT_TRUE(gate.bind_overlay_update_operation(*t1, "1").ok());
  ASSERT_TRUE(gate.freeze_overlay_update(std::move(*t1)).ok());
  auto pin = gate.pin_overlay_update("1");
  ASSERT_TRUE(pin.ok());
  // Poisoning outranks every other state: a new admission gets the poisoned code rather than the
  // frozen one, and so does the pin obtained just before.
  gate.poison_for_test();
  EXPECT_EQ(code_of(gate.admit_overlay_operation().error()), kOverlayAdmissionPoisoned);
  EXPECT_EQ(code_of(gate.verify_overlay_update_pin(*pin).error()), kOverlayAdmissionPoisoned);
}

TEST(OverlayGate, OverlayLabelsFromAList) {
  // The label must start with "overlay-", but what follows need not be a number, so "overlay-x"
  // stays. The order of the list is kept.
  EXPECT_EQ(overlay_window_labels({"main", "overlay-0", "overlay", "overlay-x", "quick-overlay", "overlay-1"}),
            (std::vector<std::string>{"overlay-0", "overlay-x", "overlay-1"}));
}

// The rectangle is given as left, top, right and bottom edges, not as a size. The default process
// number differs from those the walks below receive as the program's own.
platform::DesktopWindow window(std::string title, platform::WindowRect rect, std::uint32_t pid = 100) {
  platform::DesktopWindow w;
  w.title = std::move(title);
  w.rect = rect;
  w.pid = pid;
  w.visible = true;
  return w;
}

TEST(SmartTargets, WalkFilters) {
  std::vector<platform::DesktopWindow> list;
  auto editor = window("  Editor  ", {0, 0, 1000, 1000});
  auto panel = window("", {100, 100, 400, 400});  // 9% of the window
  auto tiny = window("", {0, 0, 100, 100});        // 1%
  auto huge = window("", {0, 0, 970, 970});        // 94%
  auto outside = window("", {900, 900, 1200, 1100});  // sticks out
  // The children are judged against the parent's area and bounds. Only the panel passes: 300 x 300
  // in a window of 1000 x 1000.
  editor.children = {panel, tiny, huge, outside};
  list.push_back(editor);
  // Process 7 is the one passed to the walk as the program's own, so its window is left out.
  list.push_back(window("Mine", {0, 0, 500, 500}, 7));
  auto tool = window("Tool", {0, 0, 500, 500});
  tool.tool_window = true;
  list.push_back(tool);
  auto minimised = window("Min", {0, 0, 500, 500});
  minimised.minimised = true;
  list.push_back(minimised);
  list.push_back(window("   ", {0, 0, 500, 500}));
  list.push_back(window("Small", {0, 0, 40, 30}));
  // At the same height, a width of 40 is kept and 31 is dropped.
  list.push_back(window("Too small", {0, 0, 31, 30}));
  auto candidates = smart_target_walk(list, 7, Language::Ukrainian);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].label, "Editor");
  EXPECT_EQ(candidates[1].label, "Елемент \u00B7 Editor");
  EXPECT_TRUE(candidates[1].is_child);
  EXPECT_EQ(candidates[1].window_index, 0u);
  EXPECT_EQ(candidates[2].label, "Small");
  // The index counts the windows kept, not places in the input: "Small" is sixth in the list but
  // the second to pass. A child shares its parent's index.
  EXPECT_EQ(candidates[2].window_index, 1u);
}

TEST(SmartTargets, AnInvisibleChildEndsItsWindowsWalk) {
  auto w = window("W", {0, 0, 1000, 1000});
  auto hidden = window("", {0, 0, 300, 300});
  hidden.visible = false;
  // The second child would pass on its own, so a result of one shows that the hidden child stops
  // the walk instead of merely being skipped. The order of the two matters.
  w.children = {hidden, window("", {100, 100, 400, 400})};
  EXPECT_EQ(smart_target_walk({w}, 0, Language::English).size(), 1u);
}

TEST(SmartTargets, TheWalkStopsAt1600) {
  std::vector<platform::DesktopWindow> list;
  // Each window has a title, a fitting size and its own position, so the limit alone can cut the
  // list.
  for (int i = 0; i < 2000; ++i) list.push_back(window("W" + std::to_string(i), {i, 0, i + 100, 100}));
  EXPECT_EQ(smart_target_walk(list, 0, Language::English).size(), kMaxTargetCandidates);
}

TEST(SmartTargets, PerMonitorClippingAndFullScreen) {
  // A spans the border at x = 1000, so each monitor gets its own clipped part; the duplicate has
  // the same rectangle and adds nothing.
  std::vector<WindowTargetCandidate> c = {
      {"A", {900, 100, 1100, 300}, 0, false},
      {"A dup", {900, 100, 1100, 300}, 0, false},
      {"Thin", {969, 0, 1100, 500}, 1, false},  // 31 px on the left monitor
  };
  // Monitors are given by origin and size, unlike the windows' edges above.
  std::vector<MonitorGeometry> monitors = {{0, 0, 1000, 1000, 1}, {1000, 0, 1000, 1000, 1}};
  auto lists = collect_smart_capture_targets(c, monitors, Language::Russian);
  ASSERT_EQ(lists.size(), 2u);
  ASSERT_EQ(lists[0].size(), 2u);
  EXPECT_EQ(lists[0][0].label, "A");
  // Coordinates are fractions of the monitor. The left part of A runs from 900 to 1000 of 1000
  // pixels, hence 0.9 with a width of 0.1.
  EXPECT_DOUBLE_EQ(lists[0][0].x, 0.9);
  EXPECT_DOUBLE_EQ(lists[0][0].width, 0.1);
  EXPECT_EQ(lists[0][1].label, "Весь экран");
  EXPECT_EQ(lists[0][1].group, kFullScreenGroup);
  // A, Thin and the full screen entry. Thin has 100 pixels on this monitor, enough to be offered
  // here though not on the left one.
  ASSERT_EQ(lists[1].size(), 3u);
  EXPECT_DOUBLE_EQ(lists[1][0].x, 0.0);
  EXPECT_EQ(lists[1][1].label, "Thin");
}

SharedRgba frame(std::uint32_t w, std::uint32_t h) {
  SharedRgba f;
  f.width = w;
  f.height = h;
  f.data.reset(new std::uint8_t[f.size()]);
  for (std::size_t i = 0; i < f.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i * 7);
  return f;
}

TEST(SelectionCrop, ClampsRoundsAndEnlargesLowCrops) {
  const SharedRgba f = frame(1000, 500);
  // The selection is given in fractions of a frame of 1000 x 500, the result in pixels. The rows
  // agree with the smallest whole factor that brings the height to 96, up to 4: 40 high needs 3,
  // since twice is only 80, and 50 high needs 2.
  struct Case {
    double x, y, w, h;
    std::uint32_t out_w, out_h;
  } cases[] = {
      {0.1, 0.1, 0.2, 0.4, 200, 200},          // 200 high: as it is
      {-0.5, 0.0, 0.003, 0.192, 3, 96},         // 96 high: as it is; x clamps to the left edge
      {0.5, 0.5, 2.0, 0.08, 500 * 3, 40 * 3},   // width reaches the right edge; 40 high → ×3
      {0.0, 0.0, 0.01, 0.02, 10 * 4, 10 * 4},   // 10 high → ×4 (limit)
      {0.0, 0.0, 0.1, 0.1, 100 * 2, 50 * 2},    // 50 high → ×2
  };
  for (const Case& c : cases) {
    auto r = crop_selection(f, Selection{0, std::nullopt, c.x, c.y, c.w, c.h});
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->width, c.out_w) << c.x << "," << c.h;
    EXPECT_EQ(r->height, c.out_h) << c.x << "," << c.h;
  }
  // A height of 0.2 is 100 pixels, enough to escape enlarging, so the pixels are plain copies. The
  // crop starts at column 500 of row 100, which is where the offset below points.
  auto exact = crop_selection(f, Selection{0, std::nullopt, 0.5, 0.2, 0.004, 0.2});
  ASSERT_TRUE(exact.ok());
  EXPECT_EQ(exact->pixels[0], f.data[(100 * 1000 + 500) * 4]) << "the crop's first pixel";
}

TEST(SelectionCrop, LanczosKeepsFlatAreasFlat) {
  RgbaImage flat;
  flat.width = 5;
  flat.height = 4;
  flat.pixels.assign(5 * 4 * 4, 77);
  // The Lanczos filter has negative weights, so they must add up to one at each output pixel, the
  // borders included, or a flat image would come out with ripples. All four channels are filled
  // alike, alpha too.
  auto big = lanczos_enlarge(flat, 3);
  EXPECT_EQ(big.width, 15u);
  for (auto v : big.pixels) ASSERT_EQ(v, 77);
}

TEST(QuickOverlayState, DockEdgeNames) {
  for (DockEdge e : {DockEdge::Left, DockEdge::Right, DockEdge::Top, DockEdge::Bottom})
    EXPECT_EQ(dock_edge_from_name(dock_edge_name(e)), e);
  // Names match by exact case; the capital letter is enough to refuse this one.
  EXPECT_FALSE(dock_edge_from_name("Left"));
  const QuickOverlayState fresh;
  EXPECT_EQ(fresh.origin_x, 32);
  EXPECT_FALSE(fresh.expanded);
  EXPECT_FALSE(fresh.dock_edge);
}

TEST(EditorMonitor, TheAskingWindowsMonitorElseThePrimary) {
  // The primary monitor stands second, so choosing it cannot be confused with taking the first.
  // The last one lies left of the origin and has a negative x.
  const std::vector<platform::CaptureMonitor> monitors{
      {"DP-1", 0, 0, 1920, 1080, 1.0, false}, {"DP-2", 1920, 0, 2560, 1440, 1.0, true}, {"HDMI-1", -1280, 0, 1280, 1024, 1.0, false}};
  // The area is a corner and a size. In the last row their sum goes past the 32-bit limit, and the
  // answer must still be the primary monitor.
  struct Case {
    std::optional<MonitorArea> near;
    const char* want;
  } cases[] = {
      {MonitorArea{0, 0, 1920, 1080}, "DP-1"},
      {MonitorArea{-1280, 0, 1280, 1024}, "HDMI-1"},
      {MonitorArea{1920, 0, 2560, 1440}, "DP-2"},
      {std::nullopt, "DP-2"},                          // the window system could not tell
      {MonitorArea{9000, 9000, 800, 600}, "DP-2"},     // a monitor the grab does not list
      {MonitorArea{0, 0, 0, 0}, "DP-2"},
      {MonitorArea{2147483000, 2147483000, 2147483647, 2147483647}, "DP-2"},
  };
  for (const Case& c : cases) {
    const auto got = editor_monitor(monitors, c.near);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->id, c.want) << (c.near ? c.near->x : -1);
  }
  // With no primary in the list, the first monitor is the fallback.
  std::vector<platform::CaptureMonitor> no_primary(monitors.begin(), monitors.begin() + 1);
  no_primary.push_back(monitors[2]);
  EXPECT_EQ(editor_monitor(no_primary, std::nullopt)->id, "DP-1");
  // An empty list yields no monitor even when an area is given, so callers have to check the
  // result.
  EXPECT_FALSE(editor_monitor({}, MonitorArea{0, 0, 10, 10}));
}

}  // namespace
}  // namespace vexlo::capture
