// The launcher's and its menus' places as arithmetic: centred on the
// settings window or at (80, 80), the menu window above or below within the
// work area (its left and top edges when it is larger), the direction a
// menu inside the launcher grows in, and the grown or shrunk launcher.
#include <gtest/gtest.h>

#include "vexlo/recording_session/launcher_layout.h"

namespace vexlo::recording_session {
namespace {

const WorkEdges kWork{0, 0, 1920, 1040};

TEST(LauncherLayout, CentredOnTheSettingsWindowElseAtEighty) {
  using P = std::pair<int, int>;
  EXPECT_EQ(launcher_origin(P{200, 150}, P{1000, 700}, {624, 86}), (P{388, 457}));
  // Half of an odd difference truncates toward zero either way.
  EXPECT_EQ(launcher_origin(P{0, 0}, P{629, 91}, {624, 86}), (P{2, 2}));
  EXPECT_EQ(launcher_origin(P{0, 0}, P{619, 81}, {624, 86}), (P{-2, -2}));
  EXPECT_EQ(launcher_origin(std::nullopt, P{1000, 700}, {624, 86}), (P{80, 80}));
  EXPECT_EQ(launcher_origin(P{10, 10}, std::nullopt, {624, 86}), (P{80, 80}));
}

TEST(LauncherLayout, MenuWindowAboveOrBelowInsideTheWorkArea) {
  struct Row {
    const char* name;
    std::int32_t cx, cy;
    double scale;
    const char* menu;
    const char* direction;
    WorkEdges work;
    ChromeRect expected;
  };
  const Row rows[] = {
      {"below", 388, 457, 1.0, "source", "down", kWork, {388, 551, 624, 342}},
      {"above, 8 px over the strip", 388, 457, 1.0, "source", "up", kWork, {388, 107, 624, 342}},
      {"any other direction is below", 388, 457, 1.0, "countdown", "left", kWork, {388, 551, 624, 142}},
      {"below the bottom: lifted inside", 388, 900, 1.0, "microphone", "down", kWork, {388, 790, 624, 250}},
      {"off the left edge: on the work area's left", -300, 100, 1.0, "camera", "down", kWork, {0, 194, 624, 342}},
      {"scale 1.5", 100, 100, 1.5, "countdown", "down", kWork, {100, 241, 936, 213}},
      {"larger than the work area: its left and top edges", 50, 50, 1.0, "source", "up", {10, 20, 500, 300},
       {10, 20, 624, 342}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(menu_window_rect(r.cx, r.cy, r.scale, *menu_window_height(r.menu), r.direction, r.work), r.expected)
        << r.name;
  }
  EXPECT_FALSE(menu_window_height("Source"));
  EXPECT_FALSE(grown_launcher_height("teleprompter"));
}

TEST(LauncherLayout, DirectionOfAMenuInsideTheLauncher) {
  EXPECT_EQ(menu_direction(457, 446, kWork), "down");
  EXPECT_EQ(menu_direction(594, 446, kWork), "down") << "ends exactly on the work area's bottom";
  EXPECT_EQ(menu_direction(595, 446, kWork), "up");
  EXPECT_EQ(menu_direction(INT32_MAX - 10, 446, kWork), "up") << "the sum saturates";
}

TEST(LauncherLayout, GrowthForAMenuAndBack) {
  struct Row {
    const char* name;
    std::int32_t y;
    std::uint32_t height, logical;
    bool open;
    std::optional<std::string> direction;
    ChromeRect rect;
    const char* answer;
  };
  const Row rows[] = {
      {"source near the bottom, no direction: up", 900, 86, 446, true, std::nullopt, {388, 540, 624, 446}, "up"},
      {"source with room: down", 100, 86, 446, true, std::nullopt, {388, 100, 624, 446}, "down"},
      {"countdown down at the bottom: clamped, still down", 1000, 86, 214, true, "down", {388, 826, 624, 214}, "down"},
      {"closing up keeps the bottom edge", 540, 446, 86, false, "up", {388, 900, 624, 86}, "up"},
      {"closing without a direction keeps the top", 540, 446, 86, false, std::nullopt, {388, 540, 624, 86}, "down"},
      {"another direction grows down and is answered back", 100, 86, 310, true, "left", {388, 100, 624, 310}, "left"},
  };
  for (const Row& r : rows) {
    const LauncherGrowth g = launcher_growth(388, r.y, r.height, 1.0, r.logical, r.open, r.direction, kWork);
    EXPECT_EQ(g.rect, r.rect) << r.name;
    EXPECT_EQ(g.direction, r.answer) << r.name;
  }
  // Wider than the work area: at its left edge.
  EXPECT_EQ(launcher_growth(300, 0, 86, 1.0, 86, false, std::nullopt, {0, 0, 500, 1040}).rect.x, 0);
}

}  // namespace
}  // namespace vexlo::recording_session
