// The shown size of a probed video stream, case by case.
#include <gtest/gtest.h>

#include "vexlo/media_probe/display_size.h"

namespace vexlo::nle {

using vexlo::media_probe::DisplaySize;
using vexlo::media_probe::display_size_from_ffprobe_stream;

namespace {

// An expected side is empty where the stream's own number is missing, zero, negative or
// fractional. The other side is still expected, unscaled and unturned: 1920 with no height, at 2:1
// and a quarter turn, stays 1920.
struct Case {
  const char* stream;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// The ratio scales the width alone: 720 at 16:15 gives 720 * 16 / 15 = 768, and 3 at 1:2 gives
// 1.5, shown as 2. A quarter turn then swaps the sides, so 100x50 at 2:1 becomes 200x50 and ends
// as 50x200. A ratio with a zero in it, or one that is no ratio, leaves the width alone. An angle
// may be slightly off: 89.995 still counts as a quarter turn, 89.98 does not.
TEST(DisplaySize, FollowsAspectRatioAndQuarterTurns) {
  const Case cases[] = {
      {R"({"width":1920,"height":1080,"sample_aspect_ratio":"1:1"})", 1920, 1080},
      {R"({"width":720,"height":576,"sample_aspect_ratio":"16:15"})", 768, 576},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":-90}]})", 1080, 1920},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"270"}})", 1080, 1920},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":180}]})", 1920, 1080},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":-180}]})", 1920, 1080},
      {R"({"width":1920,"height":1080,"sample_aspect_ratio":"0:1"})", 1920, 1080},
      {R"({"width":1920,"height":1080,"sample_aspect_ratio":"4:0"})", 1920, 1080},
      {R"({"width":1920,"height":1080,"sample_aspect_ratio":"N/A"})", 1920, 1080},
      {R"({"width":0,"height":1080,"side_data_list":[{"rotation":90}]})", std::nullopt, 1080},
      {R"({"width":-4,"height":1080})", std::nullopt, 1080},
      {R"({"width":19.5,"height":1080})", std::nullopt, 1080},
      {R"({"width":1920,"sample_aspect_ratio":"2:1","side_data_list":[{"rotation":90}]})", 1920, std::nullopt},
      // A text that is no number is passed over for the next element.
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":"left"},{"rotation":"90"}]})", 1080, 1920},
      {R"({"width":1920,"height":1080,"side_data_list":[{"displaymatrix":"x"}],"tags":{"rotate":90}})", 1080, 1920},
      {R"({"width":1920,"height":1080,"tags":{"rotate":"sideways"}})", 1920, 1080},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":89.995}]})", 1080, 1920},
      {R"({"width":1920,"height":1080,"side_data_list":[{"rotation":89.98}]})", 1920, 1080},
      // Halves round away from zero; the ratio applies before the turn.
      {R"({"width":3,"height":10,"sample_aspect_ratio":"1:2"})", 2, 10},
      {R"({"width":100,"height":50,"sample_aspect_ratio":"2:1","side_data_list":[{"rotation":270}]})", 50, 200},
  };
  for (const Case& c : cases) {
    const DisplaySize got = display_size_from_ffprobe_stream(json::parse_value(c.stream).value());
    // The inner parentheses keep the comma in the braces from splitting the macro's arguments. The
    // stream text is printed because the rows have no names.
    EXPECT_EQ(got, (DisplaySize{c.width, c.height})) << c.stream;
  }
}

}  // namespace
}  // namespace vexlo::nle
