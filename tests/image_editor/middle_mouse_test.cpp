// The middle-button gestures from a run of looks at the button and the
// cursor, and the payload the pages receive.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vexlo/image_editor/middle_mouse.h"

namespace vexlo::image_editor {
namespace {

struct Look {
  bool down;
  std::optional<ScreenPoint> cursor;
  bool main_in_front;
};

std::string describe(const std::optional<MiddleMouseStep>& step) {
  if (!step) return "-";
  return std::to_string(step->gesture) + " " + std::string(step->phase) + " " + std::to_string(step->start.first) +
         "," + std::to_string(step->start.second) + " " + std::to_string(step->point.first) + "," +
         std::to_string(step->point.second);
}

TEST(MiddleMouse, GesturesFromLooks) {
  const ScreenPoint a{10, 20}, b{15, 22}, c{-40, 900};
  struct Case {
    Look look;
    const char* step;
  };
  const Case cases[] = {
      {{false, a, true}, "-"},
      {{true, a, false}, "-"},             // another window in front: no gesture
      {{true, b, false}, "-"},             // still held: the press did not begin one
      {{false, b, true}, "-"},
      {{true, std::nullopt, true}, "-"},   // no cursor: none begins
      {{false, a, true}, "-"},
      {{true, a, true}, "1 down 10,20 10,20"},
      {{true, a, false}, "-"},             // not moved; the front is not looked at
      {{true, b, false}, "1 move 10,20 15,22"},
      {{true, std::nullopt, true}, "-"},   // stays active with no cursor
      {{true, c, true}, "1 move 10,20 -40,900"},  // outside the window, as it is
      {{false, std::nullopt, true}, "1 up 10,20 -40,900"},  // the last point
      {{false, a, true}, "-"},
      {{true, b, true}, "2 down 15,22 15,22"},
      {{false, b, true}, "2 up 15,22 15,22"},
  };
  MiddleMouseTracker tracker;
  int asked = 0;
  for (const Case& c : cases) {
    auto step = tracker.step(MiddleMouseSample{c.look.down, c.look.cursor}, [&] {
      ++asked;
      return c.look.main_in_front;
    });
    EXPECT_EQ(describe(step), c.step) << &c - cases;
  }
  EXPECT_EQ(asked, 4);  // only presses that could begin a gesture
}

TEST(MiddleMouse, PayloadKeysInOrderAndNonFiniteAsNull) {
  EXPECT_EQ(middle_mouse_gesture_json(3, "move", 10, 20.5, -4.25, 0),
            R"({"gesture":3,"phase":"move","startX":10.0,"startY":20.5,"x":-4.25,"y":0.0})");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(middle_mouse_gesture_json(1, "down", nan, 1, std::numeric_limits<double>::infinity(), 2),
            R"({"gesture":1,"phase":"down","startX":null,"startY":1.0,"x":null,"y":2.0})");
}

}  // namespace
}  // namespace vexlo::image_editor
